# Finds BoringSSL as Debian packages it (apart from OpenSSL, under an
# "android" subdirectory) and defines BoringSSL::crypto and BoringSSL::ssl.
#
# Its include directory is put before the system ones so that
# <openssl/...> resolves to BoringSSL even when OpenSSL's headers are
# installed, and its libraries are linked by full path with an rpath so that
# OpenSSL's libcrypto is never loaded in its place.

find_path(BoringSSL_INCLUDE_DIR openssl/base.h
  PATHS /usr/include/android NO_DEFAULT_PATH)
find_library(BoringSSL_CRYPTO_LIBRARY NAMES crypto
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android NO_DEFAULT_PATH)
find_library(BoringSSL_SSL_LIBRARY NAMES ssl
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android NO_DEFAULT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(BoringSSL
  REQUIRED_VARS BoringSSL_INCLUDE_DIR BoringSSL_CRYPTO_LIBRARY
  FAIL_MESSAGE "BoringSSL not found: run scripts/install-deps (Debian package android-libboringssl-dev)")

if(BoringSSL_FOUND AND NOT TARGET BoringSSL::crypto)
  get_filename_component(BoringSSL_LIBRARY_DIR ${BoringSSL_CRYPTO_LIBRARY} DIRECTORY)
  add_library(BoringSSL::crypto SHARED IMPORTED)
  set_target_properties(BoringSSL::crypto PROPERTIES
    IMPORTED_LOCATION ${BoringSSL_CRYPTO_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${BoringSSL_INCLUDE_DIR}
    INTERFACE_LINK_OPTIONS "LINKER:-rpath,${BoringSSL_LIBRARY_DIR}")
  if(BoringSSL_SSL_LIBRARY)
    add_library(BoringSSL::ssl SHARED IMPORTED)
    set_target_properties(BoringSSL::ssl PROPERTIES
      IMPORTED_LOCATION ${BoringSSL_SSL_LIBRARY}
      INTERFACE_LINK_LIBRARIES BoringSSL::crypto)
  endif()
endif()
