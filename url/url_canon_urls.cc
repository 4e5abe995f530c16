// Whole-URL canonicalisers for each family of schemes.

#include "base/strings/string_util.h"
#include "url/url_canon.h"
#include "url/url_canon_internal.h"

namespace url {

namespace {

// The default port of the scheme already written at |scheme| in |out|.
int DefaultPortOf(const CanonOutput& out, const Component& scheme) {
  // |scheme| indexes |out|, not the source text, so CanonScheme() must have filled it before this
  // call.
  return SchemeDefaultPort(out.view().substr(scheme.begin, scheme.len));
}

// Everything after "scheme:" of a standard URL up to, but not including,
// the query.
bool CanonStandardAuthorityAndPath(std::string_view spec, const Parsed& parsed,
                                   SchemeKind kind, CanonOutput* out,
                                   Parsed* new_parsed) {
  // User information implies a port, so three kinds of scheme reduce to two flags.
  const bool with_user_info = kind == SchemeKind::kHostPortUserInformation;
  const bool with_port = with_user_info || kind == SchemeKind::kHostPort;
  bool has_authority = parsed.host.is_nonempty();
  if (with_user_info &&
      (parsed.username.is_valid() || parsed.password.is_valid())) {
    has_authority = true;
  }
  if (with_port && parsed.port.is_valid()) {
    has_authority = true;
  }
  bool ok = true;
  if (has_authority) {
    out->Append("//");
    if (with_user_info) {
      ok &= CanonUserInfo(spec, parsed.username, parsed.password, out,
                          &new_parsed->username, &new_parsed->password);
    } else {
      // Credentials in the source are dropped here without making the URL invalid.
      new_parsed->username.reset();
      new_parsed->password.reset();
    }
    ok &= CanonHost(spec, parsed.host, out, &new_parsed->host);
    // An empty host fails here whatever CanonHost() returned, but the port and path are still
    // written so that the output stays complete.
    if (!parsed.host.is_nonempty()) {
      ok = false;
    }
    if (with_port) {
      ok &= CanonPort(spec, parsed.port, DefaultPortOf(*out, new_parsed->scheme),
                      out, &new_parsed->port);
    } else {
      new_parsed->port.reset();
    }
    ok &= CanonPath(spec, parsed.path, out, &new_parsed->path);
  } else {
    // Without an authority the result is false in either case below. The path is written only if
    // something follows the scheme: "http:?q" gets a "/" before its query, while "http:" stays as
    // it is.
    ok = false;
    new_parsed->username.reset();
    new_parsed->password.reset();
    new_parsed->host.reset();
    new_parsed->port.reset();
    if (parsed.path.is_valid() || parsed.query.is_valid() ||
        parsed.ref.is_valid()) {
      ok &= CanonPath(spec, parsed.path, out, &new_parsed->path);
    } else {
      new_parsed->path.reset();
    }
  }
  return ok;
}

}  // namespace

// Appends the parts in URL order, since each component records its position in |out| as it is
// written. The query and ref have no influence on the result.
bool CanonStandardUrl(std::string_view spec, const Parsed& parsed,
                      SchemeKind kind, CanonOutput* out, Parsed* new_parsed) {
  *new_parsed = Parsed();
  // The assignment above cleared this flag, so it has to be carried over afterwards.
  new_parsed->potentially_dangling_markup = parsed.potentially_dangling_markup;
  bool ok = CanonScheme(spec, parsed.scheme, out, &new_parsed->scheme);
  ok &= CanonStandardAuthorityAndPath(spec, parsed, kind, out, new_parsed);
  CanonQuery(spec, parsed.query, out, &new_parsed->query);
  CanonRef(spec, parsed.ref, out, &new_parsed->ref);
  return ok;
}

namespace {

// A file URL without a host whose path starts with an empty segment ("//p")
// would read back as "file:////p", and three or more slashes after "file:"
// parse as no host with the path at the last slash: "/p". A "/." before such
// a path keeps it: "file:///.//p" parses and canonicalises to itself.
void KeepEmptyFirstSegment(const Component& host, CanonOutput* out,
                           Component* path) {
  // With a non-empty host, a path such as "//p" cannot be mistaken for extra slashes after the
  // scheme, so it needs no prefix.
  if (host.len != 0 || path->len < 2 || out->at(path->begin) != '/' ||
      out->at(path->begin + 1) != '/') {
    return;
  }
  // Room is secured first, so that |path| is not moved for an insertion that the buffer would
  // refuse.
  if (!out->Reserve(static_cast<size_t>(out->length()) + 2))
    return;
  out->Insert(path->begin, "/.");
  path->begin += 2;
}

bool CanonFileAfterScheme(std::string_view spec, const Parsed& parsed,
                          CanonOutput* out, Parsed* new_parsed) {
  out->Append("//");
  bool ok = CanonHost(spec, parsed.host, out, &new_parsed->host);
  if (!new_parsed->host.is_valid()) {
    // A file URL's host is reported as present and empty rather than absent, placed right after
    // the "//".
    new_parsed->host = Component(out->length(), 0);
  }
  ok &= CanonPath(spec, parsed.path, out, &new_parsed->path);
  // This must run before the query and ref are appended, as their positions would not be adjusted
  // for the two inserted characters.
  KeepEmptyFirstSegment(new_parsed->host, out, &new_parsed->path);
  return ok;
}

}  // namespace

bool CanonFileUrl(std::string_view spec, const Parsed& parsed,
                  CanonOutput* out, Parsed* new_parsed) {
  *new_parsed = Parsed();
  new_parsed->potentially_dangling_markup = parsed.potentially_dangling_markup;
  const int32_t begin = out->length();
  out->Append("file:");
  // The length leaves out the ':'. |begin| need not be 0, because |out| may already hold text.
  new_parsed->scheme = Component(begin, 4);
  bool ok = CanonFileAfterScheme(spec, parsed, out, new_parsed);
  CanonQuery(spec, parsed.query, out, &new_parsed->query);
  CanonRef(spec, parsed.ref, out, &new_parsed->ref);
  return ok;
}

// Writes "filesystem:", the inner URL up to its first path segment, then the outer path, query and
// ref. The inner URL is canonicalised from a copy of its components whose path is shortened, so
// that the slash shared by both paths is written once.
bool CanonFileSystemUrl(std::string_view spec, const Parsed& parsed,
                        CanonOutput* out, Parsed* new_parsed) {
  *new_parsed = Parsed();
  new_parsed->potentially_dangling_markup = parsed.potentially_dangling_markup;
  const Parsed* inner = parsed.inner_parsed();
  const int32_t begin = out->length();
  out->Append("filesystem:");
  new_parsed->scheme = Component(begin, 10);
  if (!inner || !inner->scheme.is_valid()) {
    return false;
  }
  // The inner URL, without the slash that ends its path: that slash starts
  // the outer path.
  Parsed inner_source = *inner;
  bool shares_slash = inner_source.path.len > 1 &&
                      IsUrlSlash(spec[inner_source.path.end() - 1]);
  if (shares_slash && parsed.path.is_valid()) {
    inner_source.path.len -= 1;
  }
  Parsed new_inner;
  const int32_t inner_begin = out->length();
  const int32_t inner_scheme_len = inner->scheme.len;
  bool ok = true;
  std::string_view inner_scheme =
      spec.substr(inner->scheme.begin, inner->scheme.len);
  if (base::EqualsCaseInsensitiveASCII(inner_scheme, kFileScheme)) {
    // An inner file URL is written without a host, so |new_inner.host| stays absent.
    out->Append("file://");
    new_inner.scheme = Component(inner_begin, inner_scheme_len);
    ok &= CanonPath(spec, inner_source.path, out, &new_inner.path);
  } else {
    SchemeKind kind;
    // An inner scheme that is unknown or has no authority ends the work with just "filesystem:"
    // written.
    if (!LookupSchemeKind(inner_scheme, &kind) ||
        kind == SchemeKind::kNoAuthority) {
      return false;
    }
    // Lowering the kind makes the shared helper leave out the inner user name and password but
    // keep the port.
    if (kind == SchemeKind::kHostPortUserInformation) {
      kind = SchemeKind::kHostPort;
    }
    ok &= CanonScheme(spec, inner->scheme, out, &new_inner.scheme);
    ok &= CanonStandardAuthorityAndPath(spec, inner_source, kind, out,
                                        &new_inner);
  }
  // The outer path always starts with the slash that ends the inner path.
  ok &= CanonPath(spec, parsed.path, out, &new_parsed->path);
  // An inner path of just "/" has no first segment, which makes the URL invalid. The test must
  // come before the next statement, which lengthens the path by the shared slash.
  if (new_inner.path.len <= 1) {
    ok = false;
  }
  new_inner.path = MakeRange(new_inner.path.begin, new_parsed->path.begin + 1);
  // Inner components are kept relative to the inner URL's own text.
  const int32_t shift = inner_begin;
  for (int i = 0; i < Parsed::kComponentCount; ++i) {
    Component& c = new_inner.component(static_cast<Parsed::ComponentType>(i));
    // Absent components keep their begin of 0, since shifting them would make it negative.
    if (c.is_valid()) {
      c.begin -= shift;
    }
  }
  // This stores a copy, so the path and the shifted positions must be final by now.
  new_parsed->set_inner_parsed(new_inner);
  CanonQuery(spec, parsed.query, out, &new_parsed->query);
  CanonRef(spec, parsed.ref, out, &new_parsed->ref);
  return ok;
}

// No dot segments are removed here and |parsed.ref| is not read. A missing path is valid and
// writes nothing.
bool CanonMailtoUrl(std::string_view spec, const Parsed& parsed,
                    CanonOutput* out, Parsed* new_parsed) {
  *new_parsed = Parsed();
  new_parsed->potentially_dangling_markup = parsed.potentially_dangling_markup;
  const int32_t begin = out->length();
  out->Append("mailto:");
  new_parsed->scheme = Component(begin, 6);
  bool ok = true;
  if (parsed.path.is_valid()) {
    const int32_t path_begin = out->length();
    ok = AppendEscapedText(
        spec.substr(parsed.path.begin, parsed.path.len),
        [](unsigned char c) {
          // '%' is not in the set, so existing escapes survive: "a b%20c" becomes "a%20b%20c".
          // Bytes from 0x80 on do not get here, as AppendEscapedText() handles them before asking.
          return c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' ||
                 c == '`' || c == '{' || c == '|' || c == '}';
        },
        out);
    new_parsed->path = MakeRange(path_begin, out->length());
  }
  CanonQuery(spec, parsed.query, out, &new_parsed->query);
  return ok;
}

// Treats path, query and ref alike, without removing dot segments. A present but empty query or
// ref still writes its separator.
bool CanonPathUrl(std::string_view spec, const Parsed& parsed,
                  CanonOutput* out, Parsed* new_parsed) {
  *new_parsed = Parsed();
  new_parsed->potentially_dangling_markup = parsed.potentially_dangling_markup;
  bool ok = CanonScheme(spec, parsed.scheme, out, &new_parsed->scheme);
  const Component* sources[] = {&parsed.path, &parsed.query, &parsed.ref};
  Component* targets[] = {&new_parsed->path, &new_parsed->query,
                          &new_parsed->ref};
  // '\0' marks the path, which has no separator of its own.
  const char separators[] = {'\0', '?', '#'};
  for (int i = 0; i < 3; ++i) {
    if (!sources[i]->is_valid()) {
      continue;
    }
    if (separators[i]) {
      out->push_back(separators[i]);
    }
    // Taken after the separator, so that the component leaves it out.
    const int32_t begin = out->length();
    // The result is not used: invalid UTF-8 is written as U+FFFD and the URL stays valid, so the
    // scheme alone decides the return value.
    AppendControlEscaped(spec.substr(sources[i]->begin, sources[i]->len), out);
    *targets[i] = MakeRange(begin, out->length());
  }
  return ok;
}

}  // namespace url
