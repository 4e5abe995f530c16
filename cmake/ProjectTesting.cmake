# Helpers for tests, fuzzers and benchmarks.
include(GoogleTest)
enable_testing()

# project_add_test(<target> LABEL <label> SOURCES <files...> [LIBS <libs...>]
#                  [NO_MAIN] [ENVIRONMENT <VAR=value>])
# A GoogleTest binary whose cases are registered with CTest one by one and
# labelled with the top-level directory they test, so `ctest -L base` runs
# one area alone. Links GoogleTest's main unless NO_MAIN is given (then one
# of the sources or LIBS provides main()). ENVIRONMENT sets one variable for
# every case.
function(project_add_test target)
  cmake_parse_arguments(ARG "NO_MAIN" "LABEL;ENVIRONMENT" "SOURCES;LIBS"
    ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "project_add_test(${target}): LABEL is required")
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${target} PRIVATE GTest::gtest_main)
  endif()
  set(environment)
  if(ARG_ENVIRONMENT)
    set(environment ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300 ${environment})
endfunction()

# project_add_fuzzer(<target> LABEL <label> SOURCES <files...> CORPUS <dir>
#                    [LIBS <libs...>])
# A fuzz target defining LLVMFuzzerTestOneInput. With clang it is a
# libFuzzer binary; otherwise a plain program that replays every file (or
# directory) named on its command line through the target. Either way CTest
# replays the corpus. Every fuzz target is listed in fuzzers.txt of the build
# tree (name, binary, corpus) for scripts/run-fuzzers, and built by the
# `fuzzers` target.
function(project_add_fuzzer target)
  cmake_parse_arguments(ARG "" "LABEL;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  if(FUZZING_WITH_LIBFUZZER)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${target}_corpus COMMAND ${target} -runs=0 ${ARG_CORPUS})
  else()
    target_sources(${target} PRIVATE
      ${CMAKE_SOURCE_DIR}/testing/fuzz_replay_main.cc)
    add_test(NAME ${target}_corpus COMMAND ${target} ${ARG_CORPUS})
  endif()
  set_tests_properties(${target}_corpus PROPERTIES LABELS ${ARG_LABEL})
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzzers.txt "")
  endif()
  add_dependencies(fuzzers ${target})
  file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt
    "${target}\t${CMAKE_CURRENT_BINARY_DIR}/${target}\t${ARG_CORPUS}\n")
endfunction()

# project_add_benchmark(<target> SOURCES <files...> [LIBS <libs...>])
# A Google Benchmark binary; built in every preset, run by hand
# (`make bench` runs them all from the bench preset), never by CTest.
function(project_add_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY PROJECT_BENCHMARKS ${target})
endfunction()
