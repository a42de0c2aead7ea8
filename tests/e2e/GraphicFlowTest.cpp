// Whole-wizard tests, headless.
#include <gtest/gtest.h>

#include "Harness.h"
