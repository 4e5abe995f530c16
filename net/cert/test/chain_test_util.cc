/*
 * Makes short-named test certificates for chains. A CertSpec from CaSpec() or LeafSpec() chooses
 * the extensions, MakeCert() turns it into signed DER through CertBuilder, and Decode() parses
 * that DER.
 */
#include "net/cert/test/chain_test_util.h"

#include <openssl/evp.h>
#include <openssl/nid.h>

#include "base/logging.h"
#include "net/cert/cert_buffer.h"
#include "net/cert/cert_oids.h"
#include "net/cert/test/der_builder.h"

namespace net::test {

// RSA keys come from a per-process cache, so two RSA TestKeys hold the same key pair; use EC keys
// where the keys must differ.
TestKey::TestKey(bool rsa)
    : key(rsa ? GenerateRsaKey(2048) : GenerateEcKey(NID_X9_62_prime256v1)) {}
TestKey::~TestKey() = default;

bssl::UniquePtr<EVP_PKEY> TestKey::Share() const {
  EVP_PKEY_up_ref(key.get());
  return bssl::UniquePtr<EVP_PKEY>(key.get());
}

std::string CaBasicConstraints(int path_len) {
  // A negative |path_len| leaves the limit out, while 0 is encoded and allows no intermediate CA
  // below.
  return path_len < 0 ? Sequence({Boolean(true)})
                      : Sequence({Boolean(true),
                                  Integer(static_cast<uint64_t>(path_len))});
}

std::string KeyUsageBits(uint8_t bits) {
  return BitString(std::string(1, static_cast<char>(bits)));
}

CertSpec CaSpec(CertMutation mutate) {
  // KeyUsage counts bits from the top, so 0x04 is bit 5, keyCertSign.
  return {CaBasicConstraints(), KeyUsageBits(0x04), std::move(mutate)};
}

CertSpec LeafSpec(CertMutation mutate) {
  return {std::nullopt, std::nullopt, std::move(mutate)};
}

std::string MakeCert(std::string_view subject, std::string_view issuer,
                     const TestKey& subject_key, const TestKey& issuer_key,
                     const CertSpec& spec) {
  CertBuilder builder;
  builder.SetSubject(CommonNameName(subject))
      .SetIssuer(CommonNameName(issuer))
      .SetSubjectKey(subject_key.Share())
      .SetIssuerKey(issuer_key.key.get());
  // The issuer's key type decides the scheme, whatever the subject's key is; the default ECDSA
  // scheme cannot use an RSA key.
  if (EVP_PKEY_id(issuer_key.key.get()) == EVP_PKEY_RSA) {
    builder.SetSignatureScheme({SigKind::kRsaPkcs1, HashId::kSha256});
  }
  if (spec.basic_constraints) {
    builder.AddExtension(DerSpan(kOidBasicConstraints), *spec.basic_constraints,
                         true);
  }
  if (spec.key_usage) {
    builder.AddExtension(DerSpan(kOidKeyUsage), *spec.key_usage, true);
  }
  // Runs last, so it can override anything set above.
  if (spec.mutate) {
    spec.mutate(builder);
  }
  return builder.Build();
}

base::scoped_refptr<DecodedCert> Decode(const std::string& der) {
  CertIssueList issues;
  base::scoped_refptr<DecodedCert> cert = DecodedCert::Create(
      MakeCertBuffer(reinterpret_cast<const uint8_t*>(der.data()), der.size()),
      {}, &issues);
  CHECK(cert) << "test certificate does not parse";
  return cert;
}

}  // namespace net::test
