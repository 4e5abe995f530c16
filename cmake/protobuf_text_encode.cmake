# Build-time step of protobuf_text_encode(): protoc reads the text form on
# standard input and writes the binary form on standard output. A failed
# encoding leaves no output file behind, so the next build tries again.
execute_process(
  COMMAND ${PROTOC} --proto_path=${IMPORT_DIR} --encode=${MESSAGE} ${PROTO}
  INPUT_FILE ${INPUT}
  OUTPUT_FILE ${OUTPUT}.tmp
  RESULT_VARIABLE result
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "protoc could not encode ${INPUT}:\n${errors}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
