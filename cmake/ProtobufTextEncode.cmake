# protobuf_text_encode(<output.pb> TEXT <input.textpb> PROTO <file.proto>
#                      MESSAGE <full.message.Name> [IMPORT_DIR <dir>])
# Turns a text-format message into its binary form at build time with
# `protoc --encode`, so that readable sources stay the only thing checked
# in. <output.pb> is a path in the build tree; depend on it (for example
# from a custom target) to have it made.
set(PROTOBUF_TEXT_ENCODE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/protobuf_text_encode.cmake
    CACHE INTERNAL "")

function(protobuf_text_encode output)
  cmake_parse_arguments(ARG "" "TEXT;PROTO;MESSAGE;IMPORT_DIR" "" ${ARGN})
  if(NOT ARG_IMPORT_DIR)
    get_filename_component(ARG_IMPORT_DIR ${ARG_PROTO} DIRECTORY)
  endif()
  get_filename_component(proto_name ${ARG_PROTO} NAME)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND}
      -DPROTOC=$<TARGET_FILE:protobuf::protoc>
      -DIMPORT_DIR=${ARG_IMPORT_DIR}
      -DPROTO=${proto_name}
      -DMESSAGE=${ARG_MESSAGE}
      -DINPUT=${ARG_TEXT}
      -DOUTPUT=${output}
      -P ${PROTOBUF_TEXT_ENCODE_SCRIPT}
    DEPENDS ${ARG_TEXT} ${ARG_PROTO} ${PROTOBUF_TEXT_ENCODE_SCRIPT}
    COMMENT "Encoding ${ARG_TEXT}"
    VERBATIM)
endfunction()
