# mojom_library(<target> SOURCES <x.mojom...> [DEPS <mojom targets...>])
# Generates C++ bindings for each .mojom under ${PROJECT_GEN_DIR} at the
# source's own path (foo/bar/baz.mojom -> gen/foo/bar/baz.mojom.h and .cc)
# and builds them into a static library linking base and DEPS. Imports are
# resolved from the source root.
# Cached so that mojom_library() works from every directory.
set(MOJOM_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/public/tools/mojom_generator.py
    CACHE INTERNAL "")

function(mojom_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(dep_mojoms)
  foreach(dep IN LISTS ARG_DEPS)
    get_target_property(dep_sources ${dep} MOJOM_SOURCES)
    if(dep_sources)
      list(APPEND dep_mojoms ${dep_sources})
    endif()
  endforeach()
  set(generated)
  set(all_mojoms)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    list(APPEND all_mojoms ${abs})
    set(out_h ${PROJECT_GEN_DIR}/${rel}.h)
    set(out_cc ${PROJECT_GEN_DIR}/${rel}.cc)
    add_custom_command(
      OUTPUT ${out_h} ${out_cc}
      COMMAND Python3::Interpreter ${MOJOM_GENERATOR}
        --root ${CMAKE_SOURCE_DIR} --out ${PROJECT_GEN_DIR} ${rel}
      DEPENDS ${abs} ${MOJOM_GENERATOR} ${dep_mojoms} ${ARG_SOURCES}
      COMMENT "Generating bindings for ${rel}"
      VERBATIM)
    list(APPEND generated ${out_h} ${out_cc})
  endforeach()
  add_library(${target} STATIC ${generated})
  target_link_libraries(${target} PUBLIC base ${ARG_DEPS})
  target_include_directories(${target} PUBLIC ${PROJECT_GEN_DIR})
  set_target_properties(${target} PROPERTIES
    MOJOM_SOURCES "${all_mojoms};${dep_mojoms}")
endfunction()
