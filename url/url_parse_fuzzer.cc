// Any text gives a valid or invalid URL; a valid URL's canonical text
// parses to itself.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/check.h"
#include "url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  url::Url url(text);
  if (url.is_valid()) {
    url::Url again(url.spec());
    CHECK(again.is_valid()) << url.spec();
    CHECK_EQ(again.spec(), url.spec());
  }
  return 0;
}
