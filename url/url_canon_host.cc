// Host canonicalisation: lower-casing, escaping, internationalised names
// and IP literals.

#include <unicode/uidna.h>

#include <string>

#include "base/metrics/histogram_functions.h"
#include "base/no_destructor.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"
#include "net/base/ip_literal.h"
#include "url/url_canon.h"
#include "url/url_canon_internal.h"

namespace url {

namespace {

// Hosts of this many UTF-16 units or more are refused before IDNA.
constexpr size_t kMaxHostUnits = 1266;

// kEscape and kInvalid are both written as a percent escape, but only kInvalid makes the host
// broken.
enum class HostByte { kCopy, kLower, kEscape, kInvalid };

HostByte ClassifyHostByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') {
    return HostByte::kLower;
  }
  if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
    return HostByte::kCopy;
  }
  switch (c) {
    case '+':
    case '-':
    case '.':
    // ':', '[' and ']' pass here so that IPv6 literals reach CanonIpLiteral, which breaks the host
    // if they turn up anywhere else.
    case ':':
    case '[':
    case ']':
    case '_':
      return HostByte::kCopy;
    case ' ':
    case '!':
    case '"':
    case '#':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case '<':
    case '=':
    case '>':
    case '@':
    case '`':
    case '{':
    case '|':
    case '}':
      return HostByte::kEscape;
    default:
      return HostByte::kInvalid;  // Controls, % / ; ? \ ^ ~ DEL, 0x80+.
  }
}

// Writes one ASCII byte through the host table; false for an invalid one.
bool AppendHostByte(unsigned char c, CanonOutput* out) {
  switch (ClassifyHostByte(c)) {
    case HostByte::kLower:
      out->push_back(static_cast<char>(c | 0x20));
      return true;
    case HostByte::kCopy:
      out->push_back(static_cast<char>(c));
      return true;
    case HostByte::kEscape:
      AppendEscapedByte(c, out);
      return true;
    case HostByte::kInvalid:
      AppendEscapedByte(c, out);
      return false;
  }
  return false;
}

// Writes ASCII |host| through the host table, decoding escapes. Bytes from
// 0x80 on that arrive escaped are collected in |decoded| (when given) so
// the caller can take the internationalised route. False when the host is
// broken.
bool AppendSimpleHost(std::string_view host, CanonOutput* out,
                      bool* has_non_ascii) {
  bool ok = true;
  const int32_t end = static_cast<int32_t>(host.size());
  for (int32_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    if (c == '%') {
      unsigned char value;
      // DecodeEscaped moves |i| to the last hex digit, and the decoded byte goes through the same
      // table as a plain one: "%41" ends as "a". A stray '%' becomes "%25" and breaks the host,
      // but the rest is still written.
      if (!DecodeEscaped(host, &i, end, &value)) {
        out->Append("%25");
        ok = false;
        continue;
      }
      c = value;
    }
    if (c >= 0x80) {
      *has_non_ascii = true;
      // Does not count as a failure: both callers cut this output back once the flag is set.
      AppendEscapedByte(c, out);
      continue;
    }
    ok &= AppendHostByte(c, out);
  }
  return ok;
}

// The host with escapes decoded, for the internationalised route.
std::string UnescapeHost(std::string_view host) {
  std::string result;
  const int32_t end = static_cast<int32_t>(host.size());
  for (int32_t i = 0; i < end; ++i) {
    unsigned char value;
    // A failed decode leaves |i| alone, so a stray '%' is kept and later refused by the host
    // table.
    if (host[i] == '%' && DecodeEscaped(host, &i, end, &value)) {
      result.push_back(static_cast<char>(value));
    } else {
      result.push_back(host[i]);
    }
  }
  return result;
}

// Escapes ASCII too, so an 'a' in a refused host comes out as "%61".
void AppendEscapedUtf8Text(std::string_view text, CanonOutput* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    AppendEscapedUtf8(text, &i, out);
  }
}

// The internationalised route: |host| holds bytes from 0x80 on (after
// decoding escapes). |original| is what the URL gave.
bool AppendIdnHost(std::string_view original, std::string_view host,
                   CanonOutput* out) {
  std::u16string wide;
  if (!base::UTF8ToUTF16(host.data(), host.size(), &wide)) {
    AppendInvalidBytes(original, out);
    return false;
  }
  // Map ASCII through the host table before IDNA, keeping other units.
  std::u16string mapped;
  bool ok = true;
  for (char16_t unit : wide) {
    if (unit >= 0x80) {
      mapped.push_back(unit);
      continue;
    }
    // One byte can grow to three units, as ' ' does to "%20", hence the scratch string.
    std::string tmp;
    CanonOutput tmp_out(&tmp);
    ok &= AppendHostByte(static_cast<unsigned char>(unit), &tmp_out);
    mapped.append(tmp.begin(), tmp.end());
  }
  // The limit applies after that growth, so a host shorter than it can still be refused.
  if (!ok || mapped.size() >= kMaxHostUnits) {
    AppendEscapedUtf8Text(original, out);
    return false;
  }
  std::u16string ascii;
  if (!HostToAscii(mapped, &ascii)) {
    AppendEscapedUtf8Text(host, out);
    return false;
  }
  std::string narrow;
  for (char16_t unit : ascii) {
    // Checked before narrowing, since the cast would cut a larger unit down to some other byte.
    if (unit >= 0x80) {
      AppendEscapedUtf8Text(host, out);
      return false;
    }
    narrow.push_back(static_cast<char>(unit));
  }
  bool has_non_ascii = false;
  const int32_t start = out->length();
  // IDNA mapping can produce new ASCII, such as '%' from a fullwidth percent sign, so the result
  // goes through the table again. Escapes written above are decoded and written anew, so "%20"
  // stays "%20". If decoding now uncovers a byte from 0x80 on, the host is refused and not sent
  // through IDNA a second time.
  ok = AppendSimpleHost(narrow, out, &has_non_ascii);
  if (has_non_ascii) {
    out->set_length(start);
    AppendEscapedUtf8Text(host, out);
    return false;
  }
  return ok;
}

// Takes decimal digits, or "0x" with at least one hex digit: "0x7f" passes, while a bare "0x"
// falls to the digit test and fails at the 'x'.
bool IsNumericLabel(std::string_view label) {
  if (label.empty()) {
    return false;
  }
  if (label.size() > 2 && label[0] == '0' && (label[1] | 0x20) == 'x') {
    for (char c : label.substr(2)) {
      if (!base::IsHexDigit(c)) {
        return false;
      }
    }
    return true;
  }
  for (char c : label) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// Counts names that end in a numeric label, which only look like addresses.
void RecordHostSafety(std::string_view host) {
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
  }
  size_t dot = host.rfind('.');
  std::string_view last =
      dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (!IsNumericLabel(last)) {
    return;
  }
  // 1 means that only the last label is numeric, 2 that the one before it is too: "foo.2" gives 1,
  // "foo.1.2" gives 2. The 3 below is the exclusive upper bound.
  int status = 1;
  if (dot != std::string_view::npos) {
    std::string_view before = host.substr(0, dot);
    size_t prev = before.rfind('.');
    if (IsNumericLabel(prev == std::string_view::npos
                           ? before
                           : before.substr(prev + 1))) {
      status = 2;
    }
  }
  base::UmaHistogramEnumeration("Net.Url.HostSafetyStatus", status, 3);
}

}  // namespace

bool HostToAscii(std::u16string_view host, std::u16string* out) {
  // Opened once on first use and kept for the life of the process. If opening fails the null is
  // kept too, and each later call returns false.
  static UIDNA* const uts46 = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  if (!uts46 || host.empty()) {
    return false;
  }
  // These length, hyphen and empty-label errors do not fail the host; any other error bit does.
  constexpr uint32_t kTolerated =
      UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
      UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
      UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  out->resize(host.size() * 2 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII(
        uts46, reinterpret_cast<const UChar*>(host.data()),
        static_cast<int32_t>(host.size()),
        reinterpret_cast<UChar*>(out->data()),
        static_cast<int32_t>(out->size()), &info, &status);
    // ICU reports the length it needs, so the second attempt has a buffer that fits.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out->resize(length);
      continue;
    }
    // IDNA errors are reported in |info|, not in |status|, so both have to be looked at.
    if (U_FAILURE(status) || (info.errors & ~kTolerated) != 0 ||
        length <= 0) {
      out->clear();
      return false;
    }
    out->resize(length);
    return true;
  }
  out->clear();
  return false;
}

void CanonIpLiteral(std::string_view spec, const Component& host,
                    CanonOutput* out, CanonHostInfo* info) {
  // The copy is needed: CanonHostVerbose passes a view of |out| itself as |spec|, and the calls
  // below cut and rewrite that buffer. Cutting at host.begin also requires the host to be the last
  // thing written to |out|.
  std::string text(spec.substr(host.begin, host.len));
  uint8_t v4[4];
  switch (net::ParseIPv4Literal(text, v4)) {
    case HostFamily::kIPv4:
      out->set_length(host.begin);
      out->Append(net::IPv4LiteralToString(v4));
      info->family = HostFamily::kIPv4;
      info->out_host = MakeRange(host.begin, out->length());
      return;
    case HostFamily::kBroken:
      info->family = HostFamily::kBroken;
      return;
    default:
      break;
  }
  uint8_t v6[16];
  if (net::ParseIPv6Literal(text, v6)) {
    out->set_length(host.begin);
    out->push_back('[');
    out->Append(net::IPv6LiteralToString(v6));
    out->push_back(']');
    info->family = HostFamily::kIPv6;
    info->out_host = MakeRange(host.begin, out->length());
    return;
  }
  if (text.find_first_of(":[]") != std::string::npos) {
    info->family = HostFamily::kBroken;
    return;
  }
  info->family = HostFamily::kNeutral;
  RecordHostSafety(text);
}

void CanonHostVerbose(std::string_view spec, const Component& host,
                      CanonOutput* out, CanonHostInfo* info) {
  *info = CanonHostInfo();
  // An empty host is reported as absent but not as broken; CanonHost returns true for it.
  if (host.len <= 0) {
    info->out_host.reset();
    return;
  }
  std::string_view text = spec.substr(host.begin, host.len);
  const int32_t start = out->length();
  bool has_non_ascii = false;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      has_non_ascii = true;
    }
  }
  bool ok = true;
  if (!has_non_ascii) {
    // Escaped high bytes only show up here: "b%C3%BCcher.de" looks like ASCII until decoding sets
    // the flag, and then this output is dropped and the host starts over on the internationalised
    // route.
    ok = AppendSimpleHost(text, out, &has_non_ascii);
  }
  if (has_non_ascii) {
    out->set_length(start);
    ok = AppendIdnHost(text, UnescapeHost(text), out);
  }
  info->out_host = MakeRange(start, out->length());
  if (!ok) {
    info->family = HostFamily::kBroken;
    return;
  }
  CanonIpLiteral(out->view(), info->out_host, out, info);
}

bool CanonHost(std::string_view spec, const Component& host, CanonOutput* out,
               Component* out_host) {
  CanonHostInfo info;
  CanonHostVerbose(spec, host, out, &info);
  *out_host = info.out_host;
  return info.family != HostFamily::kBroken;
}

bool CanonHostText(std::string_view host, std::string* canon) {
  // Output is appended, so old contents have to go first; |host| must therefore not point into
  // |*canon|.
  canon->clear();
  CanonOutput out(canon);
  Component out_host;
  return CanonHost(host, Component(0, static_cast<int32_t>(host.size())), &out,
                   &out_host);
}

}  // namespace url
