# Helpers for tests, fuzzers and benchmarks.
include(GoogleTest)
enable_testing()

# The dev tree builds every test with `cmake --build`; the release tree
# (`make run`) and the bench tree (`make bench`) build only what they run, so
# their default build leaves tests, fuzz targets, benchmarks and the programs
# only tests use out (they are still built when named, or when a target
# named depends on them).
option(BUILD_TESTS_BY_DEFAULT
  "The default build includes tests, fuzz targets and benchmarks" ON)

# Leaves |target| out of the default build unless BUILD_TESTS_BY_DEFAULT.
function(project_mark_test_only target)
  if(NOT BUILD_TESTS_BY_DEFAULT)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# Every target defined in |dir| and the directories below it, into |out|.
function(project_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    project_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once all directories are added: without BUILD_TESTS_BY_DEFAULT,
# static and object libraries are built only for a target that links them,
# so test-support libraries stay out of the default build.
function(project_leave_unlinked_libraries_out)
  if(BUILD_TESTS_BY_DEFAULT)
    return()
  endif()
  project_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
endfunction()

# project_add_test_program(<target> SOURCES <files...> [LIBS <libs...>])
# A program that only tests or benchmarks start (a writer killed at random,
# a contender, a stand-in host).
function(project_add_test_program target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  project_mark_test_only(${target})
endfunction()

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
  project_mark_test_only(${target})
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
  project_mark_test_only(${target})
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
# A Google Benchmark binary; built with the tests, run by hand (`make bench`
# builds the `benchmarks` target of the bench preset and runs them all),
# never by CTest.
function(project_add_benchmark target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  project_mark_test_only(${target})
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
endfunction()
