/*
 * Answers questions about URL schemes from fixed tables. The standard, local and no-access lists
 * sit in one registry that is built on first use and then only read, while default ports have a
 * table of their own.
 */
#include "url/url_scheme.h"

#include <utility>

#include "base/no_destructor.h"
#include "base/strings/string_util.h"

namespace url {

namespace {

struct SchemeRegistry {
  std::vector<std::pair<std::string, SchemeKind>> standard = {
      {"https", SchemeKind::kHostPortUserInformation},
      {"http", SchemeKind::kHostPortUserInformation},
      {"file", SchemeKind::kHost},
      {"ftp", SchemeKind::kHostPortUserInformation},
      {"wss", SchemeKind::kHostPortUserInformation},
      {"ws", SchemeKind::kHostPortUserInformation},
      {"filesystem", SchemeKind::kNoAuthority},
      {"quic-transport", SchemeKind::kHostPort},
  };
  std::vector<std::string> local = {"file"};
  std::vector<std::string> no_access = {"about", "javascript", "data"};
};

const SchemeRegistry& Registry() {
  // NoDestructor keeps the registry from being destroyed at exit, so the references returned by
  // the list getters stay valid until the process ends.
  static const base::NoDestructor<SchemeRegistry> registry;
  return *registry;
}

}  // namespace

bool LookupSchemeKind(std::string_view scheme, SchemeKind* kind) {
  for (const auto& [name, scheme_kind] : Registry().standard) {
    if (base::EqualsCaseInsensitiveASCII(scheme, name)) {
      *kind = scheme_kind;
      return true;
    }
  }
  // |*kind| is left unwritten here, so a caller may read it only after a true result.
  return false;
}

bool IsStandardScheme(std::string_view scheme) {
  SchemeKind kind;
  return LookupSchemeKind(scheme, &kind);
}

const std::vector<std::string>& GetLocalSchemes() { return Registry().local; }

const std::vector<std::string>& GetNoAccessSchemes() {
  return Registry().no_access;
}

bool AllowNonStandardSchemesForOrigins() { return false; }

int SchemeDefaultPort(std::string_view scheme) {
  static constexpr std::pair<std::string_view, int> kPorts[] = {
      {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}};
  for (const auto& [name, port] : kPorts) {
    // An exact match, unlike LookupSchemeKind: "http" gives 80, "HTTP" gives -1.
    if (scheme == name) {
      return port;
    }
  }
  return -1;
}

}  // namespace url
