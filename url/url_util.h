// Choosing the canonicaliser for a URL text, and replacing components.

#ifndef URL_URL_UTIL_H_
#define URL_URL_UTIL_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "url/url_canon.h"
#include "url/url_parse.h"

namespace url {

// New texts for some components of a URL. A component set to nullopt is
// removed; one never set is kept.
class Replacements {
 public:
  void Set(Parsed::ComponentType type, std::string_view text) {
    parts_[type] = Part{true, std::string(text)};
  }
  void Clear(Parsed::ComponentType type) {
    parts_[type] = Part{true, std::nullopt};
  }

  void SetScheme(std::string_view text) { Set(Parsed::SCHEME, text); }
  void SetUsername(std::string_view text) { Set(Parsed::USERNAME, text); }
  void SetPassword(std::string_view text) { Set(Parsed::PASSWORD, text); }
  void SetHost(std::string_view text) { Set(Parsed::HOST, text); }
  void SetPort(std::string_view text) { Set(Parsed::PORT, text); }
  void SetPath(std::string_view text) { Set(Parsed::PATH, text); }
  void SetQuery(std::string_view text) { Set(Parsed::QUERY, text); }
  void SetRef(std::string_view text) { Set(Parsed::REF, text); }

  bool IsReplaced(Parsed::ComponentType type) const {
    return parts_[type].replaced;
  }
  // The new text, or nullopt for a removed component.
  const std::optional<std::string>& Text(Parsed::ComponentType type) const {
    return parts_[type].text;
  }

 private:
  struct Part {
    bool replaced = false;
    std::optional<std::string> text;
  };
  std::array<Part, Parsed::kComponentCount> parts_;
};

// Canonicalises |text|; false for an invalid URL. |out| keeps whatever was
// written.
bool CanonDispatch(std::string_view text, bool trim_path_end,
                   CanonOutput* out, Parsed* out_parsed);

// Canonicalises |spec| (canonical, described by |parsed|) with the given
// components replaced.
bool WithReplacedParts(std::string_view spec, const Parsed& parsed,
                       const Replacements& replacements, CanonOutput* out,
                       Parsed* out_parsed);

}  // namespace url

#endif  // URL_URL_UTIL_H_
