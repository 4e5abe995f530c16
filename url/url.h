// A URL held as its canonical text plus the positions of its components.

#ifndef URL_URL_H_
#define URL_URL_H_

#include <memory>
#include <string>
#include <string_view>

#include "url/url_parse.h"
#include "url/url_util.h"

namespace url {

class Url {
 public:
  // Empty and invalid.
  Url();
  // Canonicalises |text|.
  explicit Url(std::string_view text);
  Url(const Url& other);
  Url& operator=(const Url& other);
  // Moving leaves |other| empty and invalid.
  Url(Url&& other) noexcept;
  Url& operator=(Url&& other) noexcept;
  ~Url();

  // Takes an already canonical spec with its parsed form.
  static Url FromCanonical(std::string spec, const Parsed& parsed,
                           bool is_valid);

  bool is_valid() const { return is_valid_; }
  bool is_empty() const { return spec_.empty(); }
  // The canonical text, also of an invalid URL (possibly partial).
  const std::string& spec() const { return spec_; }
  const Parsed& parsed() const { return parsed_; }
  // The inner URL of a valid "filesystem:" URL, else null.
  const Url* inner_url() const { return inner_url_.get(); }

  std::string_view scheme() const { return Piece(parsed_.scheme); }
  std::string_view username() const { return Piece(parsed_.username); }
  std::string_view password() const { return Piece(parsed_.password); }
  std::string_view host() const { return Piece(parsed_.host); }
  std::string_view port() const { return Piece(parsed_.port); }
  std::string_view path() const { return Piece(parsed_.path); }
  std::string_view query() const { return Piece(parsed_.query); }
  std::string_view ref() const { return Piece(parsed_.ref); }
  bool has_host() const { return parsed_.host.is_nonempty(); }

  bool SchemeIs(std::string_view scheme) const;
  bool SchemeIsFile() const { return SchemeIs(kFileScheme); }
  bool SchemeIsFileSystem() const { return SchemeIs(kFileSystemScheme); }
  bool IsStandardScheme() const;
  // -1 when absent, -2 when invalid.
  int PortNumber() const;
  // PortNumber(), or the scheme's default port when none is given.
  int EffectivePort() const;
  // The host without the brackets of an IPv6 literal.
  std::string_view HostNoBrackets() const;
  // After "scheme:", without the fragment (except for "javascript:").
  std::string_view GetContent() const;
  Url WithReplacedParts(const Replacements& replacements) const;

  bool operator==(const Url& other) const { return spec_ == other.spec_; }
  bool operator<(const Url& other) const { return spec_ < other.spec_; }

 private:
  std::string_view Piece(const Component& c) const;
  void MakeInnerUrl();

  std::string spec_;
  bool is_valid_ = false;
  Parsed parsed_;
  std::unique_ptr<Url> inner_url_;
};

// Whether |url| names this machine: a loopback IP literal, "localhost" or
// a name under ".localhost".
bool IsLocalhostUrl(const Url& url);

}  // namespace url

#endif  // URL_URL_H_
