// Feeds arbitrary text to the manifest tokenizer and reader.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/installer/build_property_parser.h"
#include "tools/installer/installer_log.h"
#include "tools/installer/json_tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string out, err;
  installer::CaptureOutputForTesting(&out, &err);
  const char* text = reinterpret_cast<const char*>(data);

  installer::JsonTokenizer counter;
  int count = installer::JsonTokenize(&counter, text, size, nullptr, 0);
  if (count >= 0) {
    // One token short, exact, and one spare.
    for (int capacity = count > 0 ? count - 1 : 0; capacity <= count + 1;
         ++capacity) {
      // The additional element keeps data() non-null at capacity 0, so the run stores tokens
      // instead of merely counting. The tokenizer is still told the smaller capacity.
      std::vector<installer::JsonToken> tokens(capacity + 1);
      installer::JsonTokenizer filler;
      installer::JsonTokenize(&filler, text, size, tokens.data(), capacity);
    }
  }

  installer::BuildPropertyParser parser;
  parser.InitializeFromBuffer(text, size);
  // The capture refers to the local strings, so it has to be switched off before they go out of
  // scope.
  installer::CaptureOutputForTesting(nullptr, nullptr);
  return 0;
}
