// Compiled with one header of some layer; see CMakeLists.txt.
#include PROBE_HEADER
