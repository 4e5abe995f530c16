/*
 * Builds URL objects by canonicalising text once into an owned string and then reading each part
 * as a slice of it. The text constructor and part replacement write the string and the component
 * positions together, then derive the nested URL of "filesystem:" from them, so the three must
 * change as a set. Accessors hand out views into the string, which hold only while the object
 * lives and is not assigned to or moved from. Validity is kept apart from the text, since a failed
 * URL may keep partial text.
 */
#include "url/url.h"

#include <utility>

#include "base/strings/string_util.h"
#include "net/base/ip_address.h"

namespace url {

Url::Url() = default;

Url::Url(std::string_view text) {
  CanonOutput out(&spec_);
  is_valid_ = CanonDispatch(text, true, &out, &parsed_);
  if (!parsed_.scheme.is_valid()) {
    spec_.clear();
  }
  MakeInnerUrl();
}

Url::Url(const Url& other)
    : spec_(other.spec_), is_valid_(other.is_valid_), parsed_(other.parsed_) {
  if (other.inner_url_) {
    inner_url_ = std::make_unique<Url>(*other.inner_url_);
  }
}

Url& Url::operator=(const Url& other) {
  if (this != &other) {
    spec_ = other.spec_;
    is_valid_ = other.is_valid_;
    parsed_ = other.parsed_;
    inner_url_ =
        other.inner_url_ ? std::make_unique<Url>(*other.inner_url_) : nullptr;
  }
  return *this;
}

Url::Url(Url&& other) noexcept
    : spec_(std::move(other.spec_)),
      is_valid_(std::exchange(other.is_valid_, false)),
      parsed_(std::move(other.parsed_)),
      inner_url_(std::move(other.inner_url_)) {
  // A moved-from string has unspecified contents, and component positions must not outlive the
  // text they index, so both are reset.
  other.spec_.clear();
  other.parsed_ = Parsed();
}

Url& Url::operator=(Url&& other) noexcept {
  if (this != &other) {
    spec_ = std::move(other.spec_);
    is_valid_ = std::exchange(other.is_valid_, false);
    parsed_ = std::move(other.parsed_);
    inner_url_ = std::move(other.inner_url_);
    other.spec_.clear();
    other.parsed_ = Parsed();
  }
  return *this;
}

Url::~Url() = default;

// Nothing is checked here: |parsed| must index into |spec| and |is_valid| must match it. Only the
// inner URL is canonicalised again.
Url Url::FromCanonical(std::string spec, const Parsed& parsed, bool is_valid) {
  Url url;
  url.spec_ = std::move(spec);
  url.parsed_ = parsed;
  url.is_valid_ = is_valid;
  url.MakeInnerUrl();
  return url;
}

void Url::MakeInnerUrl() {
  inner_url_.reset();
  const Parsed* inner = parsed_.inner_parsed();
  if (!is_valid_ || !SchemeIsFileSystem() || !inner) {
    return;
  }
  const int32_t begin = parsed_.scheme.end() + 1;
  const int32_t end = begin + inner->path.end();
  inner_url_ = std::make_unique<Url>(
      std::string_view(spec_).substr(begin, end - begin));
}

std::string_view Url::Piece(const Component& c) const {
  if (c.len <= 0) {
    return {};
  }
  return std::string_view(spec_).substr(c.begin, c.len);
}

bool Url::SchemeIs(std::string_view scheme) const {
  if (!parsed_.scheme.is_valid()) {
    return scheme.empty();
  }
  return this->scheme() == scheme;
}

bool Url::IsStandardScheme() const {
  return parsed_.scheme.is_valid() && url::IsStandardScheme(scheme());
}

int Url::PortNumber() const { return ParsePort(spec_, parsed_.port); }

int Url::EffectivePort() const {
  int port = PortNumber();
  // Only a missing port falls back to the default; an invalid one is returned as it is, and so is
  // a missing one when the scheme has no default.
  if (port == kPortUnspecified && parsed_.scheme.is_valid()) {
    int default_port = SchemeDefaultPort(scheme());
    if (default_port >= 0) {
      return default_port;
    }
  }
  return port;
}

std::string_view Url::HostNoBrackets() const {
  std::string_view h = host();
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
    return h.substr(1, h.size() - 2);
  }
  return h;
}

std::string_view Url::GetContent() const {
  if (!is_valid_ || !parsed_.scheme.is_valid()) {
    return {};
  }
  int32_t begin = parsed_.scheme.end() + 1;
  int32_t end = static_cast<int32_t>(spec_.size());
  if (parsed_.ref.is_valid() && !SchemeIs(kJavaScriptScheme)) {
    // Steps back over the '#': in "mailto:a#b" the content runs from 7 to 8, giving "a".
    end = parsed_.ref.begin - 1;
  }
  return std::string_view(spec_).substr(begin, end - begin);
}

Url Url::WithReplacedParts(const Replacements& replacements) const {
  if (!is_valid_) {
    return Url();
  }
  Url result;
  CanonOutput out(&result.spec_);
  result.is_valid_ = url::WithReplacedParts(spec_, parsed_, replacements,
                                            &out, &result.parsed_);
  result.MakeInnerUrl();
  return result;
}

bool IsLocalhostUrl(const Url& url) {
  std::string_view host = url.HostNoBrackets();
  net::IPAddress address;
  if (address.AssignFromIPLiteral(host)) {
    return address.IsLoopback();
  }
  if (!host.empty() && host.back() == '.') {
    // One trailing dot is dropped, so "localhost." matches as well.
    host.remove_suffix(1);
  }
  // The suffix ".localhost" is 10 characters long, so the size test asks for something before it:
  // "a.localhost" passes, ".localhost" alone does not.
  return base::EqualsCaseInsensitiveASCII(host, "localhost") ||
         (host.size() > 10 &&
          base::EqualsCaseInsensitiveASCII(host.substr(host.size() - 10),
                                           ".localhost"));
}

}  // namespace url
