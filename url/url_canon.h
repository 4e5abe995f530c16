// Canonicalisers: each writes the canonical form of a URL or of one
// component into a CanonOutput and records where the result lies.

#ifndef URL_URL_CANON_H_
#define URL_URL_CANON_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/base/ip_literal.h"
#include "url/url_parse.h"
#include "url/url_scheme.h"

namespace url {

// A growing byte buffer on top of a std::string. Growth doubles the
// capacity from 16; no buffer grows past kMaxCapacity bytes, and appends
// that would need more are dropped.
class CanonOutput {
 public:
  static constexpr size_t kMaxCapacity = size_t{1} << 30;

  explicit CanonOutput(std::string* str) : str_(str) {}

  int32_t length() const { return static_cast<int32_t>(str_->size()); }
  const char* data() const { return str_->data(); }
  std::string_view view() const { return *str_; }
  char at(int32_t i) const { return (*str_)[i]; }
  void set_at(int32_t i, char c) { (*str_)[i] = c; }

  void push_back(char c) {
    if (Reserve(str_->size() + 1)) {
      str_->push_back(c);
    }
  }
  void Append(std::string_view text) {
    if (Reserve(str_->size() + text.size())) {
      str_->append(text);
    }
  }
  // Drops everything from |length| on.
  void set_length(int32_t length) { str_->resize(length); }
  // Makes room for |size| bytes in all; false past the limit.
  bool Reserve(size_t size);
  void Insert(int32_t pos, std::string_view text) {
    if (Reserve(str_->size() + text.size())) {
      str_->insert(pos, text);
    }
  }
  void Replace(int32_t pos, int32_t len, std::string_view text) {
    str_->replace(pos, len, text);
  }

 private:
  std::string* str_;
};

// The kind of host that CanonHost found; kBroken marks any invalid host.
using HostFamily = net::HostFamily;

struct CanonHostInfo {
  HostFamily family = HostFamily::kNeutral;
  Component out_host;
};

// Each returns false when the component makes the URL invalid.
bool CanonScheme(std::string_view spec, const Component& scheme,
                 CanonOutput* out, Component* out_scheme);
bool CanonUserInfo(std::string_view spec, const Component& username,
                   const Component& password, CanonOutput* out,
                   Component* out_username, Component* out_password);
bool CanonHost(std::string_view spec, const Component& host, CanonOutput* out,
               Component* out_host);
// Canonicalises |host| as a whole into |*canon|; false when it is broken.
bool CanonHostText(std::string_view host, std::string* canon);
void CanonHostVerbose(std::string_view spec, const Component& host,
                      CanonOutput* out, CanonHostInfo* info);
// Looks at an already written host and replaces an IP literal with its
// canonical text.
void CanonIpLiteral(std::string_view spec, const Component& host,
                    CanonOutput* out, CanonHostInfo* info);
bool CanonPort(std::string_view spec, const Component& port, int default_port,
               CanonOutput* out, Component* out_port);
bool CanonPath(std::string_view spec, const Component& path, CanonOutput* out,
               Component* out_path);
void CanonQuery(std::string_view spec, const Component& query,
                CanonOutput* out, Component* out_query);
void CanonRef(std::string_view spec, const Component& ref, CanonOutput* out,
              Component* out_ref);

// Whole-URL canonicalisers. |parsed| locates components in |spec|.
bool CanonStandardUrl(std::string_view spec, const Parsed& parsed,
                      SchemeKind kind, CanonOutput* out, Parsed* new_parsed);
bool CanonFileUrl(std::string_view spec, const Parsed& parsed,
                  CanonOutput* out, Parsed* new_parsed);
bool CanonFileSystemUrl(std::string_view spec, const Parsed& parsed,
                        CanonOutput* out, Parsed* new_parsed);
bool CanonMailtoUrl(std::string_view spec, const Parsed& parsed,
                    CanonOutput* out, Parsed* new_parsed);
bool CanonPathUrl(std::string_view spec, const Parsed& parsed,
                  CanonOutput* out, Parsed* new_parsed);

// Reads one UTF-8 character at |*begin| (moved to its last byte) and
// writes it escaped; an invalid one is written as U+FFFD and gives false.
bool AppendEscapedUtf8(std::string_view text, size_t* begin,
                       CanonOutput* out);
// Escapes bytes up to 0x20 and DEL, writes bytes from 0x80 as escaped
// UTF-8 and copies the rest.
void AppendInvalidBytes(std::string_view text, CanonOutput* out);
// UTS #46 transitional processing; false on failure.
bool HostToAscii(std::u16string_view host, std::u16string* out);

}  // namespace url

#endif  // URL_URL_CANON_H_
