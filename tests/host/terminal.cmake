tagsmith_add_test(tests_host_terminal KeyDecoderTest.cpp NcursesTerminalTest.cpp TerminalStyleTest.cpp)

# The key decoder under libFuzzer: cmake -DTAGSMITH_FUZZ=ON with clang.
if(TAGSMITH_FUZZ)
  add_executable(fuzz_key_decoder fuzz/KeyDecoderFuzz.cpp)
  target_compile_options(fuzz_key_decoder PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_key_decoder PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_key_decoder PRIVATE tagsmith_host)
endif()
