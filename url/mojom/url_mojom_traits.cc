/*
 * Moves URLs and origins between their C++ types and message fields: an unsendable URL is written
 * as empty text, while unacceptable input makes the readers return false.
 */
#include "url/mojom/url_mojom_traits.h"

#include "base/no_destructor.h"
#include "url/mojom/origin_mojom_traits.h"

namespace url {

const std::string& UrlTextForWire(const Url& url) {
  // Returned by reference, so the empty text must outlive the call.
  static const base::NoDestructor<std::string> empty;
  if (!url.is_valid() || url.spec().size() > kMaxUrlChars)
    return *empty;
  return url.spec();
}

bool UrlFromWire(const std::string& text, Url* out) {
  if (text.size() > kMaxUrlChars)
    return false;
  *out = Url(text);
  // Empty text succeeds because UrlTextForWire writes it for an invalid URL.
  return text.empty() || out->is_valid();
}

bool OriginFromWire(const std::string& scheme, const std::string& host,
                    uint16_t port,
                    const std::optional<base::UnguessableToken>& nonce,
                    Origin* out) {
  // Parts that are not canonical, such as "EXAMPLE.com", are refused rather than corrected.
  std::optional<Origin> origin =
      nonce ? Origin::MakeOpaqueOriginRaw(scheme, host, port, Nonce(*nonce))
            : Origin::MakeTupleOriginRaw(scheme, host, port);
  if (!origin)
    return false;
  *out = std::move(*origin);
  return true;
}

}  // namespace url
