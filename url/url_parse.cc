/*
 * Splits URL text into component ranges without copying or changing it. The entry points for whole
 * URLs trim the text and extract the scheme through one shared step, then split the rest by the
 * rules of their scheme family, and most of them finish in the common path, query and ref
 * splitter. Ranges are indexes into the full text that was passed in, so helpers receive the whole
 * view, or one cut only at its end, to keep positions valid. Little is checked here: odd
 * characters in a scheme or host are simply included in its range.
 */
#include "url/url_parse.h"

#include <utility>

#include "url/url_scheme.h"
#include "base/strings/string_util.h"

namespace url {

Parsed::Parsed() = default;
Parsed::Parsed(const Parsed& other) { *this = other; }
// Written out because |inner| is a unique_ptr: the nested Parsed is cloned through the copy
// constructor, which comes back here, so the two objects share nothing.
Parsed& Parsed::operator=(const Parsed& other) {
  if (this == &other) {
    return *this;
  }
  scheme = other.scheme;
  username = other.username;
  password = other.password;
  host = other.host;
  port = other.port;
  path = other.path;
  query = other.query;
  ref = other.ref;
  potentially_dangling_markup = other.potentially_dangling_markup;
  inner = other.inner ? std::make_unique<Parsed>(*other.inner) : nullptr;
  return *this;
}
Parsed::Parsed(Parsed&&) noexcept = default;
Parsed& Parsed::operator=(Parsed&&) noexcept = default;
Parsed::~Parsed() = default;

Component& Parsed::component(ComponentType type) {
  // as_const selects the const overload, which keeps the switch in one place. Casting const away
  // is valid because this object is not const.
  return const_cast<Component&>(std::as_const(*this).component(type));
}

const Component& Parsed::component(ComponentType type) const {
  switch (type) {
    case SCHEME:
      return scheme;
    case USERNAME:
      return username;
    case PASSWORD:
      return password;
    case HOST:
      return host;
    case PORT:
      return port;
    case PATH:
      return path;
    case QUERY:
      return query;
    case REF:
    // The count value is not a component; it shares the REF exit and also yields |ref|.
    case kComponentCount:
      break;
  }
  return ref;
}

namespace {

// The range left after dropping control bytes and spaces at the start and,
// when asked, at the end.
void TrimUrl(std::string_view url, int32_t* begin, int32_t* end,
             bool trim_end) {
  *begin = 0;
  *end = static_cast<int32_t>(url.size());
  // Without the cast, bytes from 0x80 on would be negative where char is signed and would be
  // trimmed as if they were spaces.
  while (*begin < *end && static_cast<unsigned char>(url[*begin]) <= 0x20) {
    ++*begin;
  }
  if (trim_end) {
    // Stopping at |*begin| makes an all-blank text an empty range at its end.
    while (*end > *begin &&
           static_cast<unsigned char>(url[*end - 1]) <= 0x20) {
      --*end;
    }
  }
}

// Starts the parse of a whole URL: trims |url| (its end only when asked),
// clears |parsed| and extracts the scheme. Returns where the text after
// "scheme:" starts, or the start of the trimmed text when there is no
// scheme, and sets |*end| to the end of the trimmed text.
int32_t StartParse(std::string_view url, bool trim_end, Parsed* parsed,
                   int32_t* end) {
  int32_t begin;
  TrimUrl(url, &begin, end, trim_end);
  *parsed = Parsed();
  // The view is cut only at its end, so scheme positions are valid in |url|. For "  http:x" the
  // scheme is [2, 6) and the result is 7.
  if (ExtractScheme(url.substr(0, *end), &parsed->scheme)) {
    return parsed->scheme.end() + 1;
  }
  return begin;
}

// Accepts backslashes as well, and returns |end| when nothing but slashes is left.
int32_t SkipSlashes(std::string_view url, int32_t pos, int32_t end) {
  while (pos < end && IsUrlSlash(url[pos])) {
    ++pos;
  }
  return pos;
}

// Splits at the first ':', so "u:p:q" gives the password "p:q". Without a colon the password is
// absent, whereas "u:" gives one that is present and empty.
void ParseUserInfo(std::string_view url, Component user, Parsed* parsed) {
  int32_t colon = user.begin;
  while (colon < user.end() && url[colon] != ':') {
    ++colon;
  }
  if (colon < user.end()) {
    parsed->username = MakeRange(user.begin, colon);
    parsed->password = MakeRange(colon + 1, user.end());
  } else {
    parsed->username = user;
    parsed->password.reset();
  }
}

void ParseServerInfo(std::string_view url, Component server, Parsed* parsed) {
  // Besides reporting a present but empty host, this keeps the read of the first character below
  // inside the range.
  if (server.len == 0) {
    parsed->host = Component(server.begin, 0);
    parsed->port.reset();
    return;
  }
  int32_t search_from = server.begin;
  if (url[server.begin] == '[') {
    // The port separator comes after the last ']' of an IPv6 literal.
    for (int32_t i = server.end() - 1; i >= server.begin; --i) {
      if (url[i] == ']') {
        // In "[::1]:80" the search stops at the bracket at 4 and finds the colon at 5. In "[::1]"
        // it finds none, so the colons of the address are not taken for a port separator.
        search_from = i;
        break;
      }
    }
  }
  int32_t colon = -1;
  // The last colon counts: "a:b:80" has the host "a:b" and the port "80".
  for (int32_t i = server.end() - 1; i >= search_from; --i) {
    if (url[i] == ':') {
      colon = i;
      break;
    }
  }
  if (colon >= 0) {
    parsed->host = MakeRange(server.begin, colon);
    parsed->port = MakeRange(colon + 1, server.end());
  } else {
    parsed->host = server;
    parsed->port.reset();
  }
}

void ParseAuthority(std::string_view url, Component auth, Parsed* parsed) {
  int32_t at = -1;
  // The last '@' ends the user information, so "u@v@h" has the user name "u@v" and the host "h".
  for (int32_t i = auth.end() - 1; i >= auth.begin; --i) {
    if (url[i] == '@') {
      at = i;
      break;
    }
  }
  if (at >= 0) {
    ParseUserInfo(url, MakeRange(auth.begin, at), parsed);
    ParseServerInfo(url, MakeRange(at + 1, auth.end()), parsed);
  } else {
    parsed->username.reset();
    parsed->password.reset();
    ParseServerInfo(url, auth, parsed);
  }
}

// The parsing of everything after the scheme of an authority-bearing URL,
// from |after_scheme| to |end|.
void ParseAfterScheme(std::string_view url, int32_t after_scheme, int32_t end,
                      Parsed* parsed) {
  int32_t auth_begin = SkipSlashes(url, after_scheme, end);
  int32_t auth_end = auth_begin;
  while (auth_end < end && !IsUrlSlash(url[auth_end]) && url[auth_end] != '?' &&
         url[auth_end] != '#') {
    ++auth_end;
  }
  ParseAuthority(url, MakeRange(auth_begin, auth_end), parsed);
  // The path starts at the character that ended the authority. Cutting the view at |end| keeps
  // trimmed bytes out of the last component.
  ParsePathQueryRef(url.substr(0, end), auth_end, parsed);
}

}  // namespace

bool ExtractScheme(std::string_view url, Component* scheme) {
  int32_t begin = 0;
  int32_t len = static_cast<int32_t>(url.size());
  while (begin < len && static_cast<unsigned char>(url[begin]) < '!') {
    ++begin;
  }
  // Only the ':' is looked for. A text starting with ':' therefore succeeds with an empty scheme,
  // and "/a:b" yields "/a"; callers have to judge the name themselves.
  for (int32_t i = begin; i < len; ++i) {
    if (url[i] == ':') {
      *scheme = MakeRange(begin, i);
      return true;
    }
  }
  scheme->reset();
  return false;
}

void ParsePathQueryRef(std::string_view url, int32_t begin, Parsed* parsed) {
  const int32_t end = static_cast<int32_t>(url.size());
  int32_t query_sep = -1;
  int32_t ref_sep = -1;
  // Only the first '?' separates, and the scan ends at '#'. So "/p?a?b#c?d" has the query "a?b"
  // and the ref "c?d".
  for (int32_t i = begin; i < end; ++i) {
    if (url[i] == '#') {
      ref_sep = i;
      break;
    }
    if (url[i] == '?' && query_sep < 0) {
      query_sep = i;
    }
  }
  int32_t path_end = query_sep >= 0 ? query_sep : (ref_sep >= 0 ? ref_sep : end);
  // An empty path is reported as absent, unlike the query and ref, which are present with length 0
  // when only their separator is there.
  parsed->path = path_end > begin ? MakeRange(begin, path_end) : Component();
  if (query_sep >= 0) {
    parsed->query = MakeRange(query_sep + 1, ref_sep >= 0 ? ref_sep : end);
  } else {
    parsed->query.reset();
  }
  if (ref_sep >= 0) {
    parsed->ref = MakeRange(ref_sep + 1, end);
  } else {
    parsed->ref.reset();
  }
}

void ParseStandardUrl(std::string_view url, Parsed* parsed) {
  int32_t end;
  int32_t after_scheme = StartParse(url, true, parsed, &end);
  ParseAfterScheme(url, after_scheme, end, parsed);
}

// With |trim_path_end| false, trailing spaces and control bytes stay in the last component.
void ParsePathUrl(std::string_view url, bool trim_path_end, Parsed* parsed) {
  int32_t end;
  int32_t after_scheme = StartParse(url, trim_path_end, parsed, &end);
  ParsePathQueryRef(url.substr(0, end), after_scheme, parsed);
}

// '#' has no special meaning here: "mailto:a?b#c" has the query "b#c". Components not set below
// stay absent, because StartParse() cleared them.
void ParseMailtoUrl(std::string_view url, Parsed* parsed) {
  int32_t end;
  int32_t after_scheme = StartParse(url, true, parsed, &end);
  int32_t query_sep = after_scheme;
  while (query_sep < end && url[query_sep] != '?') {
    ++query_sep;
  }
  if (query_sep > after_scheme) {
    parsed->path = MakeRange(after_scheme, query_sep);
  }
  if (query_sep < end) {
    parsed->query = MakeRange(query_sep + 1, end);
  }
}

namespace {

void ParseFileRange(std::string_view url, int32_t after_scheme, int32_t end,
                    Parsed* parsed) {
  int32_t slashes_end = SkipSlashes(url, after_scheme, end);
  int32_t slash_count = slashes_end - after_scheme;
  int32_t path_begin;
  if (slash_count == 2) {
    int32_t host_end = slashes_end;
    while (host_end < end && !IsUrlSlash(url[host_end]) &&
           url[host_end] != '?' && url[host_end] != '#') {
      ++host_end;
    }
    parsed->host = MakeRange(slashes_end, host_end);
    path_begin = host_end;
  } else {
    parsed->host.reset();
    path_begin = slash_count > 0 ? slashes_end - 1 : after_scheme;
  }
  ParsePathQueryRef(url.substr(0, end), path_begin, parsed);
}

}  // namespace

void ParseFileUrl(std::string_view url, Parsed* parsed) {
  int32_t end;
  int32_t after_scheme = StartParse(url, true, parsed, &end);
  ParseFileRange(url, after_scheme, end, parsed);
}

// Parses the inner URL in place, including its query and ref, then hands everything after its
// first path segment to the outer URL. On failure |parsed| holds at most the outer scheme.
bool ParseFileSystemUrl(std::string_view url, Parsed* parsed) {
  int32_t end;
  const int32_t inner_begin = StartParse(url, true, parsed, &end);
  if (!parsed->scheme.is_valid()) {
    return false;
  }
  std::string_view rest = url.substr(0, end);
  Component inner_scheme;
  if (!ExtractScheme(rest.substr(inner_begin), &inner_scheme)) {
    return false;
  }
  // ExtractScheme() saw a view starting at |inner_begin|, so its result is moved back to positions
  // in |url|.
  inner_scheme.begin += inner_begin;
  std::string_view inner_name =
      url.substr(inner_scheme.begin, inner_scheme.len);
  Parsed inner;
  inner.scheme = inner_scheme;
  if (base::EqualsCaseInsensitiveASCII(inner_name, "file")) {
    ParseFileRange(url, inner_scheme.end() + 1, end, &inner);
  } else {
    // Refusing "filesystem" by name limits nesting to one level.
    if (!IsStandardScheme(inner_name) ||
        base::EqualsCaseInsensitiveASCII(inner_name, "filesystem")) {
      return false;
    }
    ParseAfterScheme(url, inner_scheme.end() + 1, end, &inner);
  }
  // The inner URL keeps the first path segment and the slash that ends it;
  // the rest is the outer path. The slash is shared by both.
  Component outer_path;
  if (inner.path.is_nonempty()) {
    // Starts behind the leading slash to find the next one. With "/t/a/b" at 0 it stops at 2,
    // giving the inner path [0, 3), "/t/", and the outer path [2, 6), "/a/b". Without a second
    // slash the inner URL keeps the whole path and the outer path is absent.
    int32_t segment_end = inner.path.begin + 1;
    while (segment_end < inner.path.end() && !IsUrlSlash(url[segment_end])) {
      ++segment_end;
    }
    if (segment_end < inner.path.end()) {
      outer_path = MakeRange(segment_end, inner.path.end());
      inner.path = MakeRange(inner.path.begin, segment_end + 1);
    }
  }
  parsed->path = outer_path;
  parsed->query = inner.query;
  parsed->ref = inner.ref;
  // The query and ref belong to the outer URL alone. They must be cleared before
  // set_inner_parsed(), which stores a copy.
  inner.query.reset();
  inner.ref.reset();
  parsed->set_inner_parsed(inner);
  return true;
}

int ParsePort(std::string_view url, const Component& port) {
  if (port.len <= 0) {
    return kPortUnspecified;
  }
  int32_t i = port.begin;
  // Leading zeros do not count towards the length, but the last character is kept, so "000" is
  // port 0 rather than an empty number.
  while (i < port.end() - 1 && url[i] == '0') {
    ++i;
  }
  // More than five remaining characters cannot be a valid port. Stopping here also keeps |value|
  // at 99999 or less, so the sum cannot overflow.
  if (port.end() - i > 5) {
    return kPortInvalid;
  }
  int value = 0;
  for (; i < port.end(); ++i) {
    char c = url[i];
    if (c < '0' || c > '9') {
      return kPortInvalid;
    }
    value = value * 10 + (c - '0');
  }
  return value > 65535 ? kPortInvalid : value;
}

}  // namespace url
