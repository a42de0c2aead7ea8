// Nothing of its own: the test programs' precompiled header is made with this file's
// compile options (tests/CMakeLists.txt).
