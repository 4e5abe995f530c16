// The schemes the URL library knows: which are standard and of which kind,
// which are local, which allow no access, and their default ports.

#ifndef URL_URL_SCHEME_H_
#define URL_URL_SCHEME_H_

#include <string>
#include <string_view>
#include <vector>

namespace url {

// What the authority of a standard scheme may hold.
enum class SchemeKind {
  kHostPortUserInformation = 0,
  kHostPort = 1,
  kHost = 2,
  kNoAuthority = 3,
};

inline constexpr char kHttpScheme[] = "http";
inline constexpr char kHttpsScheme[] = "https";
inline constexpr char kFileScheme[] = "file";
inline constexpr char kFileSystemScheme[] = "filesystem";
inline constexpr char kMailtoScheme[] = "mailto";
inline constexpr char kWsScheme[] = "ws";
inline constexpr char kWssScheme[] = "wss";
inline constexpr char kBlobScheme[] = "blob";
inline constexpr char kJavaScriptScheme[] = "javascript";
inline constexpr char kDataScheme[] = "data";

// Compared ASCII case-insensitively. False for a scheme that is not
// standard.
bool LookupSchemeKind(std::string_view scheme, SchemeKind* kind);
bool IsStandardScheme(std::string_view scheme);

const std::vector<std::string>& GetLocalSchemes();
const std::vector<std::string>& GetNoAccessSchemes();
// Whether tuple origins may have schemes that are not standard.
bool AllowNonStandardSchemesForOrigins();

// The default port of a lower-case scheme, or -1.
int SchemeDefaultPort(std::string_view scheme);

}  // namespace url

#endif  // URL_URL_SCHEME_H_
