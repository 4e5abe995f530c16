// Security origins: a scheme/host/port tuple, or an opaque origin that is
// equal only to itself and its copies.

#ifndef URL_ORIGIN_H_
#define URL_ORIGIN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unguessable_token.h"
#include "url/origin_tuple.h"
#include "url/url.h"

namespace url {

// The identity of an opaque origin. The random token is made the first
// time it is read, compared, copied or serialised.
class Nonce {
 public:
  Nonce();
  explicit Nonce(const base::UnguessableToken& token);
  // A copy shares the token, which is generated first if need be.
  Nonce(const Nonce& other);
  Nonce& operator=(const Nonce& other);
  Nonce(Nonce&& other) noexcept;
  Nonce& operator=(Nonce&& other) noexcept;
  ~Nonce();

  const base::UnguessableToken& token() const;
  // The token without generating it (empty when not generated yet).
  const base::UnguessableToken& raw_token() const { return token_; }

  // Equal when the tokens are equal and generated.
  bool operator==(const Nonce& other) const;
  bool operator<(const Nonce& other) const;

 private:
  mutable base::UnguessableToken token_;
};

class Origin {
 public:
  // A new opaque origin with no precursor.
  Origin();
  Origin(const Origin&);
  Origin& operator=(const Origin&);
  Origin(Origin&&) noexcept;
  Origin& operator=(Origin&&) noexcept;
  ~Origin();

  static Origin Create(const Url& url);
  static Origin FromCanonicalTuple(std::string_view scheme,
                                   std::string_view host, uint16_t port);
  static std::optional<Origin> MakeTupleOriginRaw(std::string_view scheme,
                                                  std::string_view host,
                                                  uint16_t port);
  static std::optional<Origin> MakeOpaqueOriginRaw(
      std::string_view precursor_scheme, std::string_view precursor_host,
      uint16_t precursor_port, const Nonce& nonce);

  bool opaque() const { return nonce_.has_value(); }
  // Empty for an opaque origin.
  const std::string& scheme() const;
  const std::string& host() const;
  uint16_t port() const;
  // The tuple, or the precursor of an opaque origin.
  const OriginTuple& tuple_or_precursor() const { return tuple_; }

  // "null" is never produced: an opaque origin serialises as empty.
  std::string Serialize() const;
  Url GetURL() const;
  // The nonce of an opaque origin (generated if needed).
  std::optional<base::UnguessableToken> NonceForWire() const;

  bool operator==(const Origin& other) const;
  bool operator!=(const Origin& other) const { return !(*this == other); }
  bool operator<(const Origin& other) const;

 private:
  Origin(const OriginTuple& tuple, std::optional<Nonce> nonce);

  OriginTuple tuple_;
  std::optional<Nonce> nonce_;
};

}  // namespace url

#endif  // URL_ORIGIN_H_
