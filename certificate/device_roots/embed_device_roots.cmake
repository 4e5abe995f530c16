# Writes the C++ source holding the device roots and the audio-only policy:
# cmake -DOUT=file.cc -DPEMS=a.pem;b.pem -DOID=1.2.3 -P embed_device_roots.cmake
set(text "")
foreach(pem IN LISTS PEMS)
  file(READ "${pem}" content)
  string(APPEND text "${content}")
endforeach()
file(WRITE "${OUT}.tmp"
  "// Generated from the device root PEM files at build time.\n"
  "#include \"certificate/device_roots.h\"\n\n"
  "namespace ondrel {\n\n"
  "const char kDeviceRootsPem[] = R\"PEM(${text})PEM\";\n\n"
  "const char kAudioOnlyPolicyOid[] = \"${OID}\";\n\n"
  "}  // namespace ondrel\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
