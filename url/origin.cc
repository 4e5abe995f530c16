/*
 * Decides which origin a URL or a set of parts has and when two origins are the same. An origin is
 * a tuple plus an optional nonce; the nonce alone makes it opaque, and the tuple is then its
 * precursor. Create and FromCanonicalTuple turn unusable input into a new opaque origin, while the
 * Raw makers return nullopt so that the caller can refuse it. Nonce::token() may write on a const
 * object without a lock, so the first read of a nonce must not race with another.
 */
#include "url/origin.h"

#include <utility>

#include "base/no_destructor.h"

namespace url {

Nonce::Nonce() = default;
Nonce::Nonce(const base::UnguessableToken& token) : token_(token) {}
// Goes through token() so that the token exists before it is shared. Copying an empty one would
// let each side generate its own, and the copies would then compare unequal.
Nonce::Nonce(const Nonce& other) : token_(other.token()) {}
Nonce& Nonce::operator=(const Nonce& other) {
  token_ = other.token();
  return *this;
}
// A move copies the token, so the source keeps the same identity.
Nonce::Nonce(Nonce&& other) noexcept : token_(other.token()) {}
Nonce& Nonce::operator=(Nonce&& other) noexcept {
  token_ = other.token();
  return *this;
}
Nonce::~Nonce() = default;

const base::UnguessableToken& Nonce::token() const {
  // Generated once and then kept, so every later read gives the same value.
  if (token_.is_empty()) {
    token_ = base::UnguessableToken::Create();
  }
  return token_;
}

bool Nonce::operator==(const Nonce& other) const {
  // Comparing a nonce with itself needs no token, so none is generated.
  if (this == &other) {
    return true;
  }
  return !token().is_empty() && token() == other.token();
}

bool Nonce::operator<(const Nonce& other) const {
  return token() < other.token();
}

// Moving the temporary nonce into place reads its token, so the new origin holds a generated one
// from the start.
Origin::Origin() : nonce_(Nonce()) {}
Origin::Origin(const Origin&) = default;
Origin& Origin::operator=(const Origin&) = default;
Origin::Origin(Origin&&) noexcept = default;
Origin& Origin::operator=(Origin&&) noexcept = default;
Origin::~Origin() = default;

Origin::Origin(const OriginTuple& tuple, std::optional<Nonce> nonce)
    : tuple_(tuple), nonce_(std::move(nonce)) {}

Origin Origin::Create(const Url& url) {
  if (!url.is_valid()) {
    return Origin();
  }
  OriginTuple tuple;
  // A filesystem URL takes its tuple from the inner URL, and a blob URL from the URL that forms
  // its content.
  if (url.SchemeIsFileSystem()) {
    if (url.inner_url()) {
      tuple = OriginTuple(*url.inner_url());
    }
  } else if (url.SchemeIs(kBlobScheme)) {
    tuple = OriginTuple(Url(url.GetContent()));
  } else {
    tuple = OriginTuple(url);
  }
  // The opaque origin returned here carries no precursor; the rejected tuple is dropped.
  if (!tuple.IsValid()) {
    return Origin();
  }
  return Origin(tuple, std::nullopt);
}

Origin Origin::FromCanonicalTuple(std::string_view scheme,
                                  std::string_view host, uint16_t port) {
  // The caller must pass parts that are already canonical, as this policy leaves that check out.
  OriginTuple tuple(scheme, host, port, OriginTuple::Policy::kDoNotCheck);
  if (!tuple.IsValid()) {
    return Origin();
  }
  return Origin(tuple, std::nullopt);
}

std::optional<Origin> Origin::MakeTupleOriginRaw(std::string_view scheme,
                                                 std::string_view host,
                                                 uint16_t port) {
  OriginTuple tuple(scheme, host, port,
                    OriginTuple::Policy::kCheckCanonicalization);
  if (!tuple.IsValid()) {
    return std::nullopt;
  }
  return Origin(tuple, std::nullopt);
}

std::optional<Origin> Origin::MakeOpaqueOriginRaw(
    std::string_view precursor_scheme, std::string_view precursor_host,
    uint16_t precursor_port, const Nonce& nonce) {
  OriginTuple precursor(precursor_scheme, precursor_host, precursor_port,
                        OriginTuple::Policy::kCheckCanonicalization);
  // Three empty parts mean an opaque origin without a precursor and are accepted. Any other
  // invalid precursor is refused, such as "https" with no host and port 443.
  const bool all_empty = precursor_scheme.empty() && precursor_host.empty() &&
                         precursor_port == 0;
  if (!precursor.IsValid() && !all_empty) {
    return std::nullopt;
  }
  return Origin(precursor, nonce);
}

namespace {

const std::string& EmptyString() {
  static const base::NoDestructor<std::string> empty;
  return *empty;
}

}  // namespace

const std::string& Origin::scheme() const {
  return opaque() ? EmptyString() : tuple_.scheme();
}

const std::string& Origin::host() const {
  return opaque() ? EmptyString() : tuple_.host();
}

uint16_t Origin::port() const { return opaque() ? 0 : tuple_.port(); }

std::string Origin::Serialize() const {
  if (opaque()) {
    return std::string();
  }
  return tuple_.Serialize();
}

Url Origin::GetURL() const {
  if (opaque()) {
    return Url();
  }
  // A file origin gives the bare root, whatever host its tuple holds.
  if (tuple_.scheme() == kFileScheme) {
    return Url("file:///");
  }
  return tuple_.GetURL();
}

std::optional<base::UnguessableToken> Origin::NonceForWire() const {
  if (!nonce_) {
    return std::nullopt;
  }
  return nonce_->token();
}

// Opaque origins with equal precursors still differ unless their tokens match, and a tuple origin
// never equals an opaque one.
bool Origin::operator==(const Origin& other) const {
  return tuple_ == other.tuple_ && nonce_ == other.nonce_;
}

bool Origin::operator<(const Origin& other) const {
  if (tuple_ < other.tuple_) {
    return true;
  }
  if (other.tuple_ < tuple_) {
    return false;
  }
  // With equal tuples, the origin without a nonce sorts first; if neither has one they are
  // equivalent and the result is false.
  if (!nonce_ || !other.nonce_) {
    return !nonce_ && other.nonce_;
  }
  return *nonce_ < *other.nonce_;
}

}  // namespace url
