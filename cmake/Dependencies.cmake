# Finds every library the project builds against. scripts/install-deps
# installs them all from Debian packages.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(BoringSSL REQUIRED)
find_package(Protobuf REQUIRED)
find_package(absl CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(ALSA REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(benchmark CONFIG REQUIRED)
pkg_check_modules(LIBEVENT REQUIRED IMPORTED_TARGET libevent_core)
pkg_check_modules(SELINUX REQUIRED IMPORTED_TARGET libselinux)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# libFuzzer needs clang; with g++ the fuzz targets are built as plain
# programs that replay their corpus (see ProjectTesting.cmake).
set(FUZZING_WITH_LIBFUZZER OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(FUZZING_WITH_LIBFUZZER ON)
endif()

# RapidJSON is header-only; its SAX reader sits under base's JSON reader.
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/reader.h REQUIRED)
add_library(RapidJSON::RapidJSON INTERFACE IMPORTED)
target_include_directories(RapidJSON::RapidJSON SYSTEM INTERFACE
  ${RAPIDJSON_INCLUDE_DIR})
