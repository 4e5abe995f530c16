# A shared library that ships on the device and is loaded by other programs:
# it exports exactly the symbols of its version script (hidden visibility
# otherwise), refuses undefined symbols at link time and installs to lib/.
#
#   project_add_shared_deliverable(target
#     OUTPUT_NAME name VERSION_SCRIPT file
#     [SONAME soname]    # a SONAME other than the file name; a link by that
#                        # name is made beside the file and installed too
#     [BSYMBOLIC]        # bind the library's own references to itself
#     [AS_NEEDED]        # record only the libraries actually used
#     SOURCES ... [PUBLIC_LIBS ...] [LIBS ...])
function(project_add_shared_deliverable target)
  cmake_parse_arguments(ARG "BSYMBOLIC;AS_NEEDED"
    "OUTPUT_NAME;SONAME;VERSION_SCRIPT"
    "SOURCES;PUBLIC_LIBS;LIBS" ${ARGN})
  add_library(${target} SHARED ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${ARG_VERSION_SCRIPT})
  set(link_options LINKER:--version-script=${ARG_VERSION_SCRIPT})
  if(ARG_SONAME)
    # The SONAME is not the file name: CMake's own is turned off.
    set_target_properties(${target} PROPERTIES NO_SONAME ON)
    list(APPEND link_options LINKER:-soname,${ARG_SONAME})
  endif()
  if(ARG_BSYMBOLIC)
    list(APPEND link_options LINKER:-Bsymbolic)
  endif()
  # clang links its sanitizer runtime into executables only, so a sanitized
  # clang library has undefined sanitizer symbols by design.
  if(NOT (ENABLE_SANITIZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    list(APPEND link_options LINKER:--no-undefined)
  endif()
  if(ARG_AS_NEEDED)
    list(APPEND link_options LINKER:--as-needed)
  endif()
  target_link_options(${target} PRIVATE ${link_options})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS}
    PRIVATE ${ARG_LIBS})
  install(TARGETS ${target} LIBRARY DESTINATION lib)
  if(ARG_SONAME)
    # The loader looks for the SONAME: a link by that name sits beside the
    # file.
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink
        $<TARGET_FILE_NAME:${target}>
        $<TARGET_FILE_DIR:${target}>/${ARG_SONAME})
    install(FILES $<TARGET_FILE_DIR:${target}>/${ARG_SONAME}
      DESTINATION lib)
  endif()
endfunction()
