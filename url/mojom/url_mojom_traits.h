// url::Url on the wire: its canonical text, within kMaxUrlChars.
#ifndef URL_MOJOM_URL_MOJOM_TRAITS_H_
#define URL_MOJOM_URL_MOJOM_TRAITS_H_

#include <cstddef>
#include <string>

#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "url/mojom/url.mojom.h"
#include "url/url.h"

namespace url {

// The longest text a URL may have on the wire (and in pickles).
inline constexpr size_t kMaxUrlChars = 2 * 1024 * 1024;

// The text written for |url|: empty for an invalid URL or one longer than
// kMaxUrlChars.
const std::string& UrlTextForWire(const Url& url);
// Reads |text| into |out|: false for a text longer than kMaxUrlChars
// (|out| untouched) or a non-empty text that does not parse (|out| holds
// the invalid result); an empty text gives an empty, invalid URL.
bool UrlFromWire(const std::string& text, Url* out);

}  // namespace url

namespace mojo::internal {

template <>
struct TypeMapping<url::Url> {
  using Mojom = url::mojom::Url;
  static StructPtr<Mojom> ToMojom(const url::Url& value) {
    return Mojom::New(url::UrlTextForWire(value));
  }
  static bool FromMojom(Mojom&& mojom, url::Url* out) {
    return url::UrlFromWire(mojom.url, out);
  }
};

}  // namespace mojo::internal

#endif  // URL_MOJOM_URL_MOJOM_TRAITS_H_
