/*
 * Builds validated scheme, host and port triples and turns them back into text or a Url. The
 * constructors that take input pass it through IsValidInput and leave the members at their
 * defaults when it refuses, so an empty scheme marks an invalid tuple. Serialize and GetURL test
 * that mark first. GetURL computes component offsets over the text from Serialize, so a change to
 * that layout must be made in both.
 */
#include "url/origin_tuple.h"

#include <algorithm>
#include <tuple>

#include "url/url_canon.h"

namespace url {

namespace {

bool IsCanonicalHost(std::string_view host) {
  std::string canon;
  // A host that merely can be canonicalised is not enough: "MyHost" becomes "myhost" and is
  // refused because the text changed.
  return CanonHostText(host, &canon) && canon == host;
}

bool Contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

OriginTuple::OriginTuple() = default;

OriginTuple::OriginTuple(std::string_view scheme, std::string_view host,
                         uint16_t port, Policy policy) {
  if (IsValidInput(scheme, host, port, policy)) {
    scheme_ = std::string(scheme);
    host_ = std::string(host);
    port_ = port;
  }
}

OriginTuple::OriginTuple(const Url& url) {
  if (!url.is_valid()) {
    return;
  }
  const int port = url.EffectivePort();
  // A negative port means there is none; it becomes 0, the value IsValidInput demands for schemes
  // without ports.
  const uint16_t value = port < 0 ? 0 : static_cast<uint16_t>(port);
  if (IsValidInput(url.scheme(), url.host(), value, Policy::kDoNotCheck)) {
    scheme_ = std::string(url.scheme());
    host_ = std::string(url.host());
    port_ = value;
  }
}

bool OriginTuple::IsValidInput(std::string_view scheme, std::string_view host,
                               uint16_t port, Policy policy) {
  if (scheme.empty() || Contains(GetNoAccessSchemes(), scheme)) {
    return false;
  }
  SchemeKind kind;
  if (!LookupSchemeKind(scheme, &kind)) {
    // A scheme of no known kind passes only when listed as local, and then with neither host nor
    // port.
    return Contains(GetLocalSchemes(), scheme) && host.empty() && port == 0;
  }
  const bool check = policy == Policy::kCheckCanonicalization;
  switch (kind) {
    case SchemeKind::kHostPortUserInformation:
    case SchemeKind::kHostPort:
      return !host.empty() && (!check || IsCanonicalHost(host));
    case SchemeKind::kHost:
      return port == 0 && (host.empty() || !check || IsCanonicalHost(host));
    case SchemeKind::kNoAuthority:
      return false;
  }
  return false;
}

std::string OriginTuple::Serialize() const {
  if (!IsValid()) {
    return std::string();
  }
  std::string result = scheme_ + "://" + host_;
  const int default_port = SchemeDefaultPort(scheme_);
  if (default_port >= 0 && default_port != port_) {
    result += ":" + std::to_string(port_);
  }
  return result;
}

Url OriginTuple::GetURL() const {
  if (!IsValid()) {
    return Url();
  }
  std::string spec = Serialize();
  if (host_.empty()) {
    return Url(spec);
  }
  Parsed parsed;
  parsed.scheme = Component(0, static_cast<int32_t>(scheme_.size()));
  parsed.host = Component(parsed.scheme.end() + 3,
                          static_cast<int32_t>(host_.size()));
  int32_t after_host = parsed.host.end();
  if (static_cast<int32_t>(spec.size()) > after_host) {
    parsed.port = MakeRange(after_host + 1, static_cast<int32_t>(spec.size()));
  }
  // Taken before the slash is appended, so the old size is the slash's index.
  parsed.path = Component(static_cast<int32_t>(spec.size()), 1);
  spec += "/";
  return Url::FromCanonical(std::move(spec), parsed, true);
}

bool OriginTuple::operator<(const OriginTuple& other) const {
  return std::tie(port_, scheme_, host_) <
         std::tie(other.port_, other.scheme_, other.host_);
}

}  // namespace url
