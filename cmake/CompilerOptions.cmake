# Warnings, sanitizers and the compiler cache for every project target.

option(WARNINGS_AS_ERRORS "Treat warnings in project code as errors" OFF)
option(ENABLE_SANITIZERS "Build with AddressSanitizer and UBSan" OFF)
option(ENABLE_THREAD_SANITIZER "Build with ThreadSanitizer (make tsan)" OFF)
option(ENABLE_FUZZING
  "Instrument every project library for libFuzzer (clang; make fuzz)" OFF)

# Reports in third-party headers that are not faults of ours (clang's
# sanitizers); each entry says why.
set(SANITIZER_IGNORELIST ${CMAKE_SOURCE_DIR}/cmake/sanitizer_ignorelist.txt)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Paths relative to the source tree, so that clones and worktrees share
  # cache entries.
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1)
  if(ENABLE_SANITIZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # The ignore list changes what the compiler makes, but the cache does not
    # read it by itself.
    list(APPEND launcher CCACHE_EXTRAFILES=${SANITIZER_IGNORELIST})
  endif()
  list(APPEND launcher ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter
  -Wno-missing-field-initializers)
if(WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()

if(ENABLE_SANITIZERS)
  set(SANITIZER_FLAGS -fsanitize=address,undefined
    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${SANITIZER_FLAGS})
  add_link_options(${SANITIZER_FLAGS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize-ignorelist=${SANITIZER_IGNORELIST})
  endif()
endif()

if(ENABLE_THREAD_SANITIZER)
  if(ENABLE_SANITIZERS)
    message(FATAL_ERROR
      "ThreadSanitizer does not combine with AddressSanitizer: "
      "ENABLE_THREAD_SANITIZER and ENABLE_SANITIZERS are exclusive")
  endif()
  # Reports from system libraries are suppressed at run time
  # (cmake/tsan_suppressions.txt, read by scripts/run-tsan).
  set(SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  add_compile_options(${SANITIZER_FLAGS})
  add_link_options(${SANITIZER_FLAGS})
endif()

if(ENABLE_FUZZING)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ENABLE_FUZZING needs clang (cmake --preset fuzz)")
  endif()
  # Coverage feedback from the libraries under test, not only from the fuzz
  # target's own file; the fuzz targets link libFuzzer itself.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Generated code (protobuf, mojom) is exempt from the project's warnings.
function(project_exempt_generated_sources)
  set_source_files_properties(${ARGN} PROPERTIES
    COMPILE_OPTIONS "-w")
endfunction()
