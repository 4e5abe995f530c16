/*
 * Builds certificates, takes them apart again with DerReader, and checks both the layout and the
 * signature. Split() cuts a certificate into its three parts and SignatureVerifies() feeds those
 * to the signature verifier, so the tests do not rely on the builder's own signing code to judge
 * its output.
 */
#include "net/cert/test/cert_builder.h"

#include <openssl/nid.h>

#include <string>

#include "gtest/gtest.h"
#include "net/cert/der_reader.h"
#include "net/cert/name_matching.h"
#include "net/cert/signature_algorithm.h"
#include "net/cert/test/der_builder.h"
#include "net/cert/verify_signed_data.h"

namespace net::test {
namespace {

// |tbs| and |algorithm| are whole elements with tag and length. The signature covers the TBS
// header too, so the contents alone would not verify.
struct CertParts {
  DerSpan tbs;
  DerSpan algorithm;
  DerBitString signature;
};

// Strict about the end: bytes left after the signature or after the certificate make it fail. On
// failure |parts| may be partly filled.
bool Split(const std::string& certificate, CertParts* parts) {
  DerReader outer(AsDer(certificate));
  DerReader cert;
  return outer.ReadSequence(&cert) && !outer.HasMore() &&
         cert.ReadRawTlv(&parts->tbs) && cert.ReadRawTlv(&parts->algorithm) &&
         cert.ReadBitString(&parts->signature) && !cert.HasMore();
}

// The certificate's signature verifies with |issuer_spki|.
bool SignatureVerifies(const std::string& certificate,
                       const std::string& issuer_spki) {
  CertParts parts;
  if (!Split(certificate, &parts)) {
    return false;
  }
  std::unique_ptr<SigAlgorithm> algorithm =
      SigAlgorithm::FromDer(parts.algorithm, nullptr);
  return algorithm &&
         VerifySignedDataWithSpki(*algorithm, parts.tbs, parts.signature,
                                  AsDer(issuer_spki));
}

TEST(CertBuilderTest, SignsWithTheChosenScheme) {
  const SignatureScheme schemes[] = {
      {SigKind::kEcdsa, HashId::kSha256},
      {SigKind::kRsaPkcs1, HashId::kSha256},
      {SigKind::kRsaPss, HashId::kSha256, 32},
  };
  for (const SignatureScheme& scheme : schemes) {
    CertBuilder builder;
    // The builder's default key is P-256, which cannot sign with the RSA schemes. Both RSA rounds
    // get the same cached key.
    if (scheme.kind != SigKind::kEcdsa) {
      builder.SetSubjectKey(GenerateRsaKey());
    }
    builder.SetSignatureScheme(scheme);
    const std::string certificate = builder.Build();
    EXPECT_TRUE(SignatureVerifies(certificate, builder.subject_spki()));
  }
}

TEST(CertBuilderTest, IssuerKeySigns) {
  CertBuilder issuer;
  CertBuilder leaf;
  leaf.SetIssuer(CommonNameName("Issuer")).SetIssuerKey(issuer.subject_key());
  const std::string certificate = leaf.Build();
  EXPECT_TRUE(SignatureVerifies(certificate, issuer.subject_spki()));
  // The leaf has its own fresh key, so this failure shows that the issuer key replaced it as
  // signer.
  EXPECT_FALSE(SignatureVerifies(certificate, leaf.subject_spki()));
}

TEST(CertBuilderTest, LaysOutTheTbsFields) {
  CertBuilder builder;
  builder.SetSerialNumber(HexToBytes("00FF"))
      .SetSubject(CommonNameName("Leaf"))
      .AddExtension(DerSpan(HexToBytes("551D13")), Sequence({}), true)
      .AddRawExtension(Sequence({Oid(DerSpan(HexToBytes("551D0F"))),
                                 Boolean(false), OctetString("")}));
  const std::string tbs = builder.BuildTbs();
  DerReader outer(AsDer(tbs));
  DerReader fields;
  ASSERT_TRUE(outer.ReadSequence(&fields));
  DerReader version;
  uint64_t version_number = 0;
  ASSERT_TRUE(fields.ReadConstructed(ContextTagConstructed(0), &version));
  ASSERT_TRUE(version.ReadUint64(&version_number));
  // Version numbers count from zero, so 2 means v3.
  EXPECT_EQ(2u, version_number);
  DerSpan serial;
  ASSERT_TRUE(fields.ReadTag(kDerInteger, &serial));
  EXPECT_EQ(HexToBytes("00FF"), serial.AsString());
  DerSpan skipped;
  ASSERT_TRUE(fields.ReadRawTlv(&skipped));  // signature
  ASSERT_TRUE(fields.ReadRawTlv(&skipped));  // issuer
  ASSERT_TRUE(fields.ReadRawTlv(&skipped));  // validity
  DerSpan subject;
  ASSERT_TRUE(fields.ReadTag(kDerSequence, &subject));
  const std::string leaf = CommonNameName("Leaf");
  // ReadTag() returned the contents only, so substr(2) drops the tag and length from the expected
  // name. Two bytes are enough because a name this short has a one-byte length.
  EXPECT_TRUE(
      CompareNames(subject, AsDer(leaf.substr(2)), NameMatchMode::kExact));
  ASSERT_TRUE(fields.ReadRawTlv(&skipped));  // subjectPublicKeyInfo
  DerSpan extensions;
  ASSERT_TRUE(fields.ReadTag(ContextTagConstructed(3), &extensions));
  // Entries keep the order they were added. The raw entry keeps its explicit FALSE, which
  // AddExtension() would have left out.
  EXPECT_EQ(Sequence({Sequence({Oid(DerSpan(HexToBytes("551D13"))),
                                Boolean(true), OctetString(Sequence({}))}),
                      Sequence({Oid(DerSpan(HexToBytes("551D0F"))),
                                Boolean(false), OctetString("")})}),
            extensions.AsString());
  EXPECT_FALSE(fields.HasMore());
}

TEST(CertBuilderTest, MakesMalformedCertificates) {
  CertBuilder builder;
  // Split() does not look inside the TBS, so the missing version has no effect on it. The NULL
  // after the signature is enough for it to fail.
  builder.SetVersion(std::nullopt)
      .SetRawSignatureValue(HexToBytes("08"))
      .AppendInsideCertificate(Null());
  const std::string certificate = builder.Build();
  CertParts parts;
  EXPECT_FALSE(Split(certificate, &parts));

  CertBuilder trailing;
  // Here the certificate itself is well formed, and only the check for data after the outer
  // SEQUENCE can reject it.
  trailing.AppendAfterCertificate("x");
  EXPECT_FALSE(Split(trailing.Build(), &parts));
}

}  // namespace
}  // namespace net::test
