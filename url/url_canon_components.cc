// Scheme, user information, port, query and fragment canonicalisation.

#include <string>

#include "url/url_canon.h"
#include "url/url_canon_internal.h"

namespace url {

// Lower-cases the scheme and writes the ':' after it in each case, even when the scheme is empty
// or bad, so what follows still lies behind a separator. The reported range leaves the ':' out.
bool CanonScheme(std::string_view spec, const Component& scheme,
                 CanonOutput* out, Component* out_scheme) {
  const int32_t begin = out->length();
  if (scheme.len <= 0) {
    *out_scheme = Component(begin, 0);
    out->push_back(':');
    return false;
  }
  bool ok = true;
  for (int32_t i = scheme.begin; i < scheme.end(); ++i) {
    unsigned char c = static_cast<unsigned char>(spec[i]);
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) {
      out->push_back(static_cast<char>(c | 0x20));
    } else if (i != scheme.begin &&
               ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
      out->push_back(static_cast<char>(c));
    } else {
      // Also reached by a digit or sign in first place: "1a" becomes "%31a" and fails.
      ok = false;
      if (c == '%') {
        // Kept as it is, so "%20" does not grow into "%2520".
        out->push_back('%');
      } else {
        AppendEscapedByte(c, out);
      }
    }
  }
  *out_scheme = MakeRange(begin, out->length());
  out->push_back(':');
  return ok;
}

namespace {

void AppendUserInfoPart(std::string_view text, CanonOutput* out) {
  AppendEscapedText(
      text, [](unsigned char c) { return !IsUserInfoSafe(c); }, out);
}

}  // namespace

bool CanonUserInfo(std::string_view spec, const Component& username,
                   const Component& password, CanonOutput* out,
                   Component* out_username, Component* out_password) {
  if (username.len <= 0 && password.len <= 0) {
    out_username->reset();
    out_password->reset();
    return true;
  }
  int32_t begin = out->length();
  if (username.len > 0) {
    AppendUserInfoPart(spec.substr(username.begin, username.len), out);
  }
  *out_username = MakeRange(begin, out->length());
  if (password.len > 0) {
    // A password without a name gives ":pw@", with an empty username in front of the ':'; a name
    // with an empty password gives "name@".
    out->push_back(':');
    begin = out->length();
    AppendUserInfoPart(spec.substr(password.begin, password.len), out);
    *out_password = MakeRange(begin, out->length());
  } else {
    out_password->reset();
  }
  out->push_back('@');
  return true;
}

bool CanonPort(std::string_view spec, const Component& port, int default_port,
               CanonOutput* out, Component* out_port) {
  const int value = ParsePort(spec, port);
  // A port equal to the default is left out, so with default 80 ":80" and no port give the same
  // text.
  if (value == kPortUnspecified || value == default_port) {
    out_port->reset();
    return true;
  }
  out->push_back(':');
  const int32_t begin = out->length();
  if (value == kPortInvalid) {
    // The bad text is kept in escaped form, so the failed URL still shows it.
    AppendInvalidBytes(spec.substr(port.begin, port.len), out);
    *out_port = MakeRange(begin, out->length());
    return false;
  }
  out->Append(std::to_string(value));
  *out_port = MakeRange(begin, out->length());
  return true;
}

void CanonQuery(std::string_view spec, const Component& query,
                CanonOutput* out, Component* out_query) {
  // Tests for presence, not length: an empty query keeps its '?', so "/a?" and "/a" stay
  // different.
  if (!query.is_valid()) {
    out_query->reset();
    return;
  }
  out->push_back('?');
  const int32_t begin = out->length();
  // Invalid UTF-8 becomes U+FFFD and leaves the query valid.
  AppendEscapedText(
      spec.substr(query.begin, query.len),
      [](unsigned char c) { return !IsQuerySafe(c); }, out);
  *out_query = MakeRange(begin, out->length());
}

void CanonRef(std::string_view spec, const Component& ref, CanonOutput* out,
              Component* out_ref) {
  if (!ref.is_valid()) {
    out_ref->reset();
    return;
  }
  out->push_back('#');
  const int32_t begin = out->length();
  AppendEscapedText(
      spec.substr(ref.begin, ref.len),
      [](unsigned char c) {
        // Differs from the query's set: '#' and '\'' are copied here, while '`' is escaped.
        return c <= 0x20 || c == '"' || c == '<' || c == '>' || c == '`' ||
               c == 0x7F;
      },
      out);
  *out_ref = MakeRange(begin, out->length());
}

}  // namespace url
