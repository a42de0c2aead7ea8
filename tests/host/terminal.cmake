tagsmith_add_test(tests_host_terminal KeyDecoderTest.cpp NcursesTerminalTest.cpp SignalsTest.cpp SingleKeysTest.cpp TerminalStyleTest.cpp)

# The key decoder under libFuzzer (build-fuzz/fuzz_key_decoder), from the decoder's own
# source: it needs nothing else of the program.
tagsmith_add_fuzz_target(fuzz_key_decoder
  SOURCES fuzz/KeyDecoderFuzz.cpp ${PROJECT_SOURCE_DIR}/src/host/KeyDecoder.cpp
  LAYERS tagsmith_host tagsmith_core tagsmith_ports)
