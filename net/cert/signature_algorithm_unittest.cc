#include "net/cert/signature_algorithm.h"

#include <string>

#include "gtest/gtest.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/signature_algorithm_oids.h"
#include "net/cert/test/cert_builder.h"
#include "net/cert/test/der_builder.h"

namespace net {
namespace {

using test::AsDer;
using test::HexToBytes;
using test::Oid;
using test::Sequence;
using test::Tlv;

// 2.16.840.1.101.3.4.2.1 and 1.2.840.113549.2.5.
constexpr uint8_t kOidSha256[] = {0x60, 0x86, 0x48, 0x01, 0x65,
                                  0x03, 0x04, 0x02, 0x01};
constexpr uint8_t kOidMd5[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05};

std::string Sha256Id() { return Sequence({Oid(DerSpan(kOidSha256))}); }

std::string Pss(std::string params) {
  return Sequence({Oid(DerSpan(kOidRsaPss)), params});
}

std::string Mgf1(std::string hash) {
  return Tlv(ContextTagConstructed(1),
             Sequence({Oid(DerSpan(kOidMgf1)), hash}));
}

TEST(SigAlgorithmTest, ParsesKnownIdentifiers) {
  const std::string null = test::Null();
  const struct {
    const char* what;
    std::string der;
    bool ok;
    SigKind kind;
    HashId digest;
  } cases[] = {
      {"sha256WithRSA, NULL", Sequence({Oid(DerSpan(kOidSha256WithRsa)), null}),
       true, SigKind::kRsaPkcs1, HashId::kSha256},
      {"sha256WithRSA, absent", Sequence({Oid(DerSpan(kOidSha256WithRsa))}),
       true, SigKind::kRsaPkcs1, HashId::kSha256},
      {"sha256WithRSA, OCTET STRING",
       Sequence({Oid(DerSpan(kOidSha256WithRsa)), test::OctetString("")}),
       false,
       {},
       {}},
      {"sha256WithRSA, NULL with contents",
       Sequence({Oid(DerSpan(kOidSha256WithRsa)), Tlv(kDerNull, "x")}),
       false,
       {},
       {}},
      {"sha256WithRSA, two parameters",
       Sequence({Oid(DerSpan(kOidSha256WithRsa)), null, null}),
       false,
       {},
       {}},
      {"sha1WithRSA", Sequence({Oid(DerSpan(kOidSha1WithRsa)), null}), true,
       SigKind::kRsaPkcs1, HashId::kSha1},
      {"sha384WithRSA", Sequence({Oid(DerSpan(kOidSha384WithRsa))}), true,
       SigKind::kRsaPkcs1, HashId::kSha384},
      {"sha512WithRSA", Sequence({Oid(DerSpan(kOidSha512WithRsa))}), true,
       SigKind::kRsaPkcs1, HashId::kSha512},
      {"OIW sha1WithRSA", Sequence({Oid(DerSpan(kOidSha1WithRsaOiw)), null}),
       true, SigKind::kRsaPkcs1, HashId::kSha1},
      {"md2WithRSA", Sequence({Oid(DerSpan(kOidMd2WithRsa))}), true,
       SigKind::kRsaPkcs1, HashId::kMd2},
      {"md4WithRSA", Sequence({Oid(DerSpan(kOidMd4WithRsa)), null}), true,
       SigKind::kRsaPkcs1, HashId::kMd4},
      {"md5WithRSA", Sequence({Oid(DerSpan(kOidMd5WithRsa)), null}), true,
       SigKind::kRsaPkcs1, HashId::kMd5},
      {"ecdsa-with-SHA1", Sequence({Oid(DerSpan(kOidEcdsaSha1))}), true,
       SigKind::kEcdsa, HashId::kSha1},
      {"ecdsa-with-SHA256", Sequence({Oid(DerSpan(kOidEcdsaSha256))}), true,
       SigKind::kEcdsa, HashId::kSha256},
      {"ecdsa-with-SHA256, NULL",
       Sequence({Oid(DerSpan(kOidEcdsaSha256)), null}),
       false,
       {},
       {}},
      {"ecdsa-with-SHA384", Sequence({Oid(DerSpan(kOidEcdsaSha384))}), true,
       SigKind::kEcdsa, HashId::kSha384},
      {"ecdsa-with-SHA512", Sequence({Oid(DerSpan(kOidEcdsaSha512))}), true,
       SigKind::kEcdsa, HashId::kSha512},
      {"dsa-with-sha1", Sequence({Oid(DerSpan(kOidDsaSha1)), null}), true,
       SigKind::kDsa, HashId::kSha1},
      {"dsa-with-sha256", Sequence({Oid(DerSpan(kOidDsaSha256))}), true,
       SigKind::kDsa, HashId::kSha256},
      {"trailing data",
       Sequence({Oid(DerSpan(kOidEcdsaSha256))}) + null,
       false,
       {},
       {}},
      {"not a SEQUENCE",
       test::Set({Oid(DerSpan(kOidEcdsaSha256))}),
       false,
       {},
       {}},
      {"no OID", Sequence({null}), false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CertIssueList issues;
    std::unique_ptr<SigAlgorithm> algorithm =
        SigAlgorithm::FromDer(AsDer(c.der), &issues);
    EXPECT_TRUE(issues.empty());
    ASSERT_EQ(c.ok, algorithm != nullptr);
    if (c.ok) {
      EXPECT_EQ(c.kind, algorithm->kind());
      EXPECT_EQ(c.digest, algorithm->digest());
      EXPECT_FALSE(algorithm->PssParameters());
    }
  }
}

TEST(SigAlgorithmTest, ParsesPssParameters) {
  const std::string sha384 =
      Sequence({Oid(DerSpan(HexToBytes("608648016503040202"))), test::Null()});
  const struct {
    const char* what;
    std::string der;
    bool ok;
    HashId digest;
    HashId mgf1;
    uint32_t salt;
  } cases[] = {
      {"defaults", Pss(Sequence({})), true, HashId::kSha1, HashId::kSha1, 20},
      {"SHA-256 with MGF1 SHA-256",
       Pss(Sequence({Tlv(ContextTagConstructed(0), Sha256Id()),
                     Mgf1(Sha256Id()),
                     Tlv(ContextTagConstructed(2), test::Integer(32))})),
       true, HashId::kSha256, HashId::kSha256, 32},
      {"MGF1 only", Pss(Sequence({Mgf1(sha384)})), true, HashId::kSha1,
       HashId::kSha384, 20},
      {"explicit trailer 1",
       Pss(Sequence({Tlv(ContextTagConstructed(3), test::Integer(1))})), true,
       HashId::kSha1, HashId::kSha1, 20},
      {"trailer 2",
       Pss(Sequence({Tlv(ContextTagConstructed(3), test::Integer(2))})),
       false,
       {},
       {},
       0},
      {"salt of 2^32",
       Pss(Sequence(
           {Tlv(ContextTagConstructed(2), test::Integer(0x100000000))})),
       false,
       {},
       {},
       0},
      {"salt with trailing data",
       Pss(Sequence(
           {Tlv(ContextTagConstructed(2), test::Integer(20) + test::Null())})),
       false,
       {},
       {},
       0},
      {"mask generation other than MGF1",
       Pss(Sequence({Tlv(ContextTagConstructed(1),
                         Sequence({Oid(DerSpan(kOidRsaPss)), Sha256Id()}))})),
       false,
       {},
       {},
       0},
      {"MD5 hash",
       Pss(Sequence({Tlv(ContextTagConstructed(0),
                         Sequence({Oid(DerSpan(kOidMd5)), test::Null()}))})),
       false,
       {},
       {},
       0},
      {"fields out of order",
       Pss(Sequence(
           {Mgf1(Sha256Id()), Tlv(ContextTagConstructed(0), Sha256Id())})),
       false,
       {},
       {},
       0},
      {"extra field", Pss(Sequence({test::Null()})), false, {}, {}, 0},
      {"parameters absent",
       Sequence({Oid(DerSpan(kOidRsaPss))}),
       false,
       {},
       {},
       0},
      {"parameters NULL", Pss(test::Null()), false, {}, {}, 0},
      {"data after the parameters",
       Pss(Sequence({}) + test::Null()),
       false,
       {},
       {},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<SigAlgorithm> algorithm =
        SigAlgorithm::FromDer(AsDer(c.der), nullptr);
    ASSERT_EQ(c.ok, algorithm != nullptr);
    if (!c.ok) {
      continue;
    }
    EXPECT_EQ(SigKind::kRsaPss, algorithm->kind());
    EXPECT_EQ(c.digest, algorithm->digest());
    ASSERT_TRUE(algorithm->PssParameters());
    EXPECT_EQ(c.mgf1, algorithm->PssParameters()->mgf1_hash);
    EXPECT_EQ(c.salt, algorithm->PssParameters()->salt_length);
  }
}

TEST(SigAlgorithmTest, RecordsUnknownOids) {
  const std::string oid = HexToBytes("2A0304");
  const std::string with_params = Sequence({Oid(AsDer(oid)), test::Null()});
  CertIssueList issues;
  EXPECT_FALSE(SigAlgorithm::FromDer(AsDer(with_params), &issues));
  ASSERT_EQ(1u, issues.issues().size());
  EXPECT_EQ(cert_issues::kUnknownSignatureAlgorithm,
            issues.issues()[0].identifier);
  EXPECT_EQ("oid: 2A0304\nparams: 0500",
            issues.issues()[0].params->DebugText());

  const std::string without_params = Sequence({Oid(AsDer(oid))});
  CertIssueList second;
  EXPECT_FALSE(SigAlgorithm::FromDer(AsDer(without_params), &second));
  EXPECT_EQ("oid: 2A0304\nparams: ", second.issues()[0].params->DebugText());
  EXPECT_FALSE(SigAlgorithm::FromDer(AsDer(without_params), nullptr));
}

TEST(SigAlgorithmTest, EquivalentIdentifiers) {
  const std::string rsa_null =
      Sequence({Oid(DerSpan(kOidSha256WithRsa)), test::Null()});
  const std::string rsa_absent = Sequence({Oid(DerSpan(kOidSha256WithRsa))});
  const std::string rsa_sha1 = Sequence({Oid(DerSpan(kOidSha1WithRsa))});
  const std::string rsa_oiw = Sequence({Oid(DerSpan(kOidSha1WithRsaOiw))});
  const std::string ecdsa = Sequence({Oid(DerSpan(kOidEcdsaSha256))});
  const std::string unknown = Sequence({Oid(AsDer(HexToBytes("2A0304")))});
  auto pss = [](uint32_t salt) {
    return test::AlgorithmIdentifierOf(
        {SigKind::kRsaPss, HashId::kSha256, salt});
  };
  const struct {
    std::string a;
    std::string b;
    bool equivalent;
  } cases[] = {
      {rsa_null, rsa_absent, true},
      {rsa_sha1, rsa_oiw, true},
      {rsa_null, rsa_sha1, false},
      {rsa_absent, ecdsa, false},
      {pss(32), pss(32), true},
      {pss(20), pss(32), false},
      {pss(32),
       Pss(Sequence({Tlv(ContextTagConstructed(0), Sha256Id()),
                     Mgf1(Sha256Id()),
                     Tlv(ContextTagConstructed(2), test::Integer(32))})),
       true},
      {unknown, unknown, true},  // Byte-identical.
      {unknown, rsa_null, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.equivalent, SigAlgorithmsEquivalent(AsDer(c.a), AsDer(c.b)));
    EXPECT_EQ(c.equivalent, SigAlgorithmsEquivalent(AsDer(c.b), AsDer(c.a)));
  }
}

TEST(SigAlgorithmHelpersTest, SplitsAndReadsParts) {
  DerSpan oid;
  DerSpan params;
  const std::string with_params =
      Sequence({Oid(DerSpan(kOidSha256WithRsa)), test::Integer(5)});
  ASSERT_TRUE(SplitAlgorithmIdentifier(AsDer(with_params), &oid, &params));
  EXPECT_EQ(DerSpan(kOidSha256WithRsa), oid);
  EXPECT_EQ(test::Integer(5), params.AsString());

  const struct {
    const char* what;
    std::string der;
    bool ok;
  } null_cases[] = {
      {"NULL", test::Null(), true},
      {"NULL with contents", Tlv(kDerNull, std::string(1, '\0')), false},
      {"two NULLs", test::Null() + test::Null(), false},
      {"empty", "", false}};
  for (const auto& c : null_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.ok, IsDerNull(AsDer(c.der)));
  }

  HashId hash = HashId::kMd2;
  const std::string sha256_null =
      Sequence({Oid(DerSpan(kOidSha256)), test::Null()});
  EXPECT_TRUE(ParseHashAlgorithmId(AsDer(sha256_null), &hash));
  EXPECT_EQ(HashId::kSha256, hash);
  const std::string followed = Sha256Id() + "junk";
  EXPECT_TRUE(ParseHashAlgorithmId(AsDer(followed), &hash));
  const std::string md5 = Sequence({Oid(DerSpan(kOidMd5))});
  EXPECT_FALSE(ParseHashAlgorithmId(AsDer(md5), &hash));
}

TEST(SigAlgorithmHelpersTest, ReadsOptionalContextIntegers) {
  const struct {
    const char* what;
    std::string der;
    bool ok;
    bool present;
    uint32_t value;
  } cases[] = {
      {"absent", "", true, false, 7},
      {"other tag", Tlv(ContextTagConstructed(3), test::Integer(1)), true,
       false, 7},
      {"present", Tlv(ContextTagConstructed(2), test::Integer(0xFFFFFFFF)),
       true, true, 0xFFFFFFFF},
      {"too large", Tlv(ContextTagConstructed(2), test::Integer(0x100000000)),
       false, false, 7},
      {"negative", Tlv(ContextTagConstructed(2), Tlv(kDerInteger, "\xFF")),
       false, false, 7},
      {"empty", Tlv(ContextTagConstructed(2), ""), false, false, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DerReader reader(AsDer(c.der));
    uint32_t value = 7;
    bool present = !c.present;
    ASSERT_EQ(c.ok, ReadOptionalContextUint32(&reader, 2, &value, &present));
    if (c.ok) {
      EXPECT_EQ(c.present, present);
    }
    EXPECT_EQ(c.value, value);
  }
}

}  // namespace
}  // namespace net
