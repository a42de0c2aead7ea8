# How the project's targets are declared. Every library and program goes through
# tagsmith_add_library or tagsmith_add_executable, so that each gets the same warnings and,
# in a sanitizer build, the same instrumentation; nothing is set with add_compile_options.

# The warnings, and -Werror with TAGSMITH_WERROR, on one target.
function(tagsmith_warnings target)
  set(options -Wall -Wextra -Wpedantic)
  # g++ 12 at -O2 and above warns of overlapping copies inside std::string's own operator+
  # (GCC bug 105329), on code that copies nothing that overlaps; the warning says nothing
  # about our code there, so it is left out for that compiler only.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND options -Wno-restrict)
  endif()
  if(TAGSMITH_WERROR)
    list(APPEND options -Werror)
  endif()
  target_compile_options(${target} PRIVATE ${options})
endfunction()

# The sanitizers on one target: AddressSanitizer and UBSan with TAGSMITH_SANITIZE, or, with
# FUZZER, libFuzzer with both (a fuzz target is instrumented whatever TAGSMITH_SANITIZE says).
function(tagsmith_instrument target)
  cmake_parse_arguments(PARSE_ARGV 1 instrument "FUZZER" "" "")
  if(instrument_FUZZER)
    set(compile -fsanitize=fuzzer,address,undefined)
    set(link -fsanitize=fuzzer,address,undefined)
  elseif(TAGSMITH_SANITIZE)
    set(compile -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    set(link -fsanitize=address,undefined)
  else()
    return()
  endif()
  target_compile_options(${target} PRIVATE ${compile})
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "STATIC_LIBRARY|OBJECT_LIBRARY")
    target_link_options(${target} PRIVATE ${link})
  endif()
endfunction()

# tagsmith_add_library(name STATIC|OBJECT|INTERFACE [EXCLUDE_FROM_ALL] source...)
function(tagsmith_add_library name)
  add_library(${name} ${ARGN})
  get_target_property(type ${name} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    tagsmith_warnings(${name})
    tagsmith_instrument(${name})
  endif()
endfunction()

# tagsmith_add_executable(name source...)
function(tagsmith_add_executable name)
  add_executable(${name} ${ARGN})
  tagsmith_warnings(${name})
  tagsmith_instrument(${name})
endfunction()

# tagsmith_layer(target folder...): the layer's headers (src/FOLDER/...) are reachable only
# through an include folder of its own, made in the build tree; a target sees the folders of
# the layers it links, and no others, so an include that goes the wrong way does not compile.
function(tagsmith_layer target)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${ARGN})
    if(NOT EXISTS ${root}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# tagsmith_add_fuzz_target(name SOURCES file... LAYERS layer... [INCLUDES folder...]): a
# libFuzzer program (clang, -DTAGSMITH_FUZZ=ON) built from the given sources alone. They see
# the include folders of the named layers (and the test folders given as INCLUDES) and
# nothing else, so the layer rule holds for them as for the program.
function(tagsmith_add_fuzz_target name)
  cmake_parse_arguments(PARSE_ARGV 1 fuzz "" "" "SOURCES;LAYERS;INCLUDES")
  if(NOT TAGSMITH_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  add_executable(${name} ${fuzz_SOURCES})
  tagsmith_warnings(${name})
  tagsmith_instrument(${name} FUZZER)
  foreach(layer ${fuzz_LAYERS})
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${layer},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  target_include_directories(${name} PRIVATE ${fuzz_INCLUDES})
endfunction()
