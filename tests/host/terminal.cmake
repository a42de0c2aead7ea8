tagsmith_add_test(tests_host_terminal KeyDecoderTest.cpp NcursesTerminalTest.cpp SignalsTest.cpp SingleKeysTest.cpp TerminalStyleTest.cpp)

# The key decoder under libFuzzer: cmake -DTAGSMITH_FUZZ=ON with clang.
if(TAGSMITH_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "fuzz_key_decoder needs clang (libFuzzer); it is not built")
elseif(TAGSMITH_FUZZ)
  # Built from the decoder's own source: it needs nothing else of the program.
  add_executable(fuzz_key_decoder fuzz/KeyDecoderFuzz.cpp ${PROJECT_SOURCE_DIR}/src/host/KeyDecoder.cpp)
  target_include_directories(fuzz_key_decoder PRIVATE ${CMAKE_BINARY_DIR}/layers/tagsmith_host ${CMAKE_BINARY_DIR}/layers/tagsmith_core ${CMAKE_BINARY_DIR}/layers/tagsmith_ports)
  target_compile_options(fuzz_key_decoder PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_key_decoder PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
