// Builds signed X.509 certificates for tests. Every field can be replaced by
// arbitrary bytes, extensions can be added in any form, and the signature
// can be replaced, so tests can make certificates that command-line tools
// refuse to produce.

#ifndef NET_CERT_TEST_CERT_BUILDER_H_
#define NET_CERT_TEST_CERT_BUILDER_H_

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/cert/der_span.h"
#include "net/cert/der_time.h"
#include "net/cert/signature_algorithm.h"

namespace net::test {

// Keys for tests. RSA keys of one size are generated once per process and
// shared (generation is slow); EC keys are fresh each time.
bssl::UniquePtr<EVP_PKEY> GenerateRsaKey(unsigned bits = 2048);
bssl::UniquePtr<EVP_PKEY> GenerateEcKey(int curve_nid);
// The SubjectPublicKeyInfo element of |key|.
std::string SpkiOf(EVP_PKEY* key);

// How a signature is made.
struct SignatureScheme {
  SigKind kind = SigKind::kEcdsa;
  HashId digest = HashId::kSha256;
  // RSA-PSS only: MGF1 uses |digest|; the salt is this long.
  uint32_t pss_salt_length = 32;
};

// The AlgorithmIdentifier element of |scheme| (PSS with explicit
// parameters).
std::string AlgorithmIdentifierOf(const SignatureScheme& scheme);
// The signature bytes of |data| under |scheme| with |key|.
std::string SignData(EVP_PKEY* key, const SignatureScheme& scheme,
                     std::string_view data);

class CertBuilder {
 public:
  // A version 3 certificate, serial 1, subject and issuer "Test", valid
  // from 2020-01-01 to 2040-01-01, self-signed with a fresh P-256 key.
  CertBuilder();
  ~CertBuilder();

  // Version number 0..2 (v1..v3); nullopt omits the field.
  CertBuilder& SetVersion(std::optional<uint64_t> version);
  // The contents of the INTEGER.
  CertBuilder& SetSerialNumber(std::string integer_contents);
  // Signing scheme for both algorithm fields and the signature.
  CertBuilder& SetSignatureScheme(const SignatureScheme& scheme);
  // Replace the TBSCertificate.signature or Certificate.signatureAlgorithm
  // element with any bytes.
  CertBuilder& SetTbsSignatureAlgorithm(std::string element);
  CertBuilder& SetOuterSignatureAlgorithm(std::string element);
  // Whole Name elements (or any bytes).
  CertBuilder& SetIssuer(std::string element);
  CertBuilder& SetSubject(std::string element);
  CertBuilder& SetValidity(const DerTime& not_before, const DerTime& not_after);
  CertBuilder& SetRawValidity(std::string element);
  // The subject's key; the SubjectPublicKeyInfo follows it.
  CertBuilder& SetSubjectKey(bssl::UniquePtr<EVP_PKEY> key);
  CertBuilder& SetRawSpki(std::string element);
  // The key that signs; defaults to the subject key (self-signed).
  CertBuilder& SetIssuerKey(EVP_PKEY* key);
  CertBuilder& SetIssuerUniqueId(std::string bit_string_contents);
  CertBuilder& SetSubjectUniqueId(std::string bit_string_contents);
  // Appends an extension; |oid| is the OID's contents and |value| the
  // contents of extnValue. Duplicates are kept as given.
  CertBuilder& AddExtension(DerSpan oid, std::string value, bool critical);
  // Appends any bytes as one entry of the extensions SEQUENCE (an explicit
  // FALSE critical flag, a missing extnValue, garbage).
  CertBuilder& AddRawExtension(std::string bytes);
  // Replaces the contents of the [3] element (the extensions SEQUENCE
  // element, or any bytes); nullopt goes back to the added extensions.
  CertBuilder& SetRawExtensions(std::optional<std::string> contents);
  // Extra bytes at the end of TBSCertificate's contents.
  CertBuilder& AppendToTbs(std::string bytes);
  // Replaces the signature's BIT STRING contents (first octet: unused bits).
  CertBuilder& SetRawSignatureValue(std::string bit_string_contents);
  // Extra bytes after the signature inside, or after, the Certificate.
  CertBuilder& AppendInsideCertificate(std::string bytes);
  CertBuilder& AppendAfterCertificate(std::string bytes);

  EVP_PKEY* subject_key() const { return subject_key_.get(); }
  std::string subject_spki() const;

  // The TBSCertificate element.
  std::string BuildTbs() const;
  // The whole certificate, signed over BuildTbs().
  std::string Build() const;

 private:
  std::optional<uint64_t> version_ = 2;
  std::string serial_contents_;
  SignatureScheme scheme_;
  std::optional<std::string> tbs_algorithm_;
  std::optional<std::string> outer_algorithm_;
  std::string issuer_;
  std::string subject_;
  std::string validity_;
  bssl::UniquePtr<EVP_PKEY> subject_key_;
  std::optional<std::string> spki_;
  EVP_PKEY* issuer_key_ = nullptr;
  std::optional<std::string> issuer_unique_id_;
  std::optional<std::string> subject_unique_id_;
  // Encoded entries of the extensions SEQUENCE.
  std::vector<std::string> extensions_;
  std::optional<std::string> raw_extensions_;
  std::string tbs_suffix_;
  std::optional<std::string> signature_value_;
  std::string certificate_suffix_;
  std::string trailing_;
};

}  // namespace net::test

#endif  // NET_CERT_TEST_CERT_BUILDER_H_
