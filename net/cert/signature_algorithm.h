// AlgorithmIdentifiers of certificate signatures.

#ifndef NET_CERT_SIGNATURE_ALGORITHM_H_
#define NET_CERT_SIGNATURE_ALGORITHM_H_

#include <openssl/base.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "net/cert/cert_issue_list.h"
#include "net/cert/der_reader.h"
#include "net/cert/der_span.h"

namespace net {

enum class SigKind {
  kRsaPkcs1 = 0,  // RSA PKCS #1 version 1.5.
  kRsaPss = 1,
  kEcdsa = 2,
  kDsa = 3,
};

enum class HashId {
  kMd2 = 0,
  kMd4 = 1,
  kMd5 = 2,
  kSha1 = 3,
  kSha256 = 4,
  kSha384 = 5,
  kSha512 = 6,
};

struct PssParams {
  HashId mgf1_hash = HashId::kSha1;
  uint32_t salt_length = 20;
};

// An immutable signature algorithm: the kind, the message digest and, for
// RSA-PSS, its parameters.
class SigAlgorithm {
 public:
  SigAlgorithm(const SigAlgorithm&) = delete;
  SigAlgorithm& operator=(const SigAlgorithm&) = delete;
  ~SigAlgorithm();

  // Null for malformed or unknown identifiers; an unknown OID is recorded in
  // |issues| when given.
  static std::unique_ptr<SigAlgorithm> FromDer(DerSpan algorithm_identifier,
                                               CertIssueList* issues);

  static std::unique_ptr<SigAlgorithm> RsaPkcs1(HashId digest);
  static std::unique_ptr<SigAlgorithm> Ecdsa(HashId digest);
  static std::unique_ptr<SigAlgorithm> Dsa(HashId digest);
  static std::unique_ptr<SigAlgorithm> RsaPss(HashId digest, HashId mgf1_hash,
                                              uint32_t salt_length);

  SigKind kind() const { return kind_; }
  HashId digest() const { return digest_; }
  // Null unless the kind is kRsaPss.
  const PssParams* PssParameters() const;

 private:
  SigAlgorithm(SigKind kind, HashId digest, std::optional<PssParams> pss);

  const SigKind kind_;
  const HashId digest_;
  const std::optional<PssParams> pss_;
};

// Splits an AlgorithmIdentifier element into the OID contents and the
// parameters element (empty when absent).
bool SplitAlgorithmIdentifier(DerSpan algorithm_identifier, DerSpan* oid,
                              DerSpan* parameters);

// A digest AlgorithmIdentifier at the start of |input|: SHA-1 or SHA-2.
bool ParseHashAlgorithmId(DerSpan input, HashId* hash);

// Exactly one NULL element.
bool IsDerNull(DerSpan input);

// An optional [n] constructed element holding one INTEGER below 2^32;
// |value| is left alone when absent.
bool ReadOptionalContextUint32(DerReader* reader, uint8_t n, uint32_t* value,
                               bool* present);

// Whether two AlgorithmIdentifier elements name the same algorithm.
bool SigAlgorithmsEquivalent(DerSpan a, DerSpan b);

// The library's digest for SHA-1 and SHA-2; null for the others.
const EVP_MD* HashIdToDigest(HashId hash);

}  // namespace net

#endif  // NET_CERT_SIGNATURE_ALGORITHM_H_
