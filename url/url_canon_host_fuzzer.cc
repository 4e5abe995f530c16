// Any host text is canonicalised without crashing; a valid canonical host
// canonicalises to itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/check.h"
#include "url/url_canon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out;
  url::CanonOutput output(&out);
  url::Component host;
  const bool ok = url::CanonHost(
      text, url::Component(0, static_cast<int32_t>(text.size())), &output,
      &host);
  // Broken hosts need not be stable, and an empty output, as from empty input, has nothing to
  // compare.
  if (ok && !out.empty()) {
    std::string again;
    url::CanonOutput again_output(&again);
    CHECK(url::CanonHost(out,
                         url::Component(0, static_cast<int32_t>(out.size())),
                         &again_output, &host))
        << out;
    // A canonical host must be a fixed point, so a second pass may change nothing: "%41" gives
    // "a", and "a" must give "a".
    CHECK_EQ(again, out);
  }
  return 0;
}
