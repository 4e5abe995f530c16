// Chains of test certificates: keys, names and the usual CA extensions, with
// a hook to change each certificate before it is signed.

#ifndef NET_CERT_TEST_CHAIN_TEST_UTIL_H_
#define NET_CERT_TEST_CHAIN_TEST_UTIL_H_

#include <openssl/base.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/memory/scoped_refptr.h"
#include "net/cert/decoded_cert.h"
#include "net/cert/test/cert_builder.h"

namespace net::test {

using CertMutation = std::function<void(CertBuilder&)>;

// A key (P-256, or the shared RSA-2048 key) that can be handed to several
// builders.
struct TestKey {
  explicit TestKey(bool rsa = false);
  ~TestKey();
  bssl::UniquePtr<EVP_PKEY> key;
  // A new reference for CertBuilder::SetSubjectKey.
  bssl::UniquePtr<EVP_PKEY> Share() const;
};

// The extensions a test certificate starts with.
struct CertSpec {
  // basicConstraints and keyUsage values (critical); none omits them.
  std::optional<std::string> basic_constraints;
  std::optional<std::string> key_usage;
  // Runs last.
  CertMutation mutate;
};

// cA TRUE and keyCertSign.
CertSpec CaSpec(CertMutation mutate = nullptr);
// No extensions.
CertSpec LeafSpec(CertMutation mutate = nullptr);

// A certificate named |subject| (common name) for |subject_key|, issued by
// |issuer| and signed with |issuer_key| (SHA-256).
std::string MakeCert(std::string_view subject, std::string_view issuer,
                     const TestKey& subject_key, const TestKey& issuer_key,
                     const CertSpec& spec);

// Parses |der| (which must parse) into a DecodedCert owning its buffer.
base::scoped_refptr<DecodedCert> Decode(const std::string& der);

// The basicConstraints value: cA TRUE with an optional path length.
std::string CaBasicConstraints(int path_len = -1);
// A keyUsage value asserting |bits| (first octet).
std::string KeyUsageBits(uint8_t bits);

}  // namespace net::test

#endif  // NET_CERT_TEST_CHAIN_TEST_UTIL_H_
