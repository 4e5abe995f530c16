/*
 * Checks certificate parsing from three sides: small changes to a valid generated certificate, the
 * values read back from a generated set of extensions, and certificates read from test files.
 * CertBuilder starts from a certificate that parses, so a test sets just the parts it is about and
 * then hands the built DER to the Parse helper. Failures are judged by the issue identifiers
 * collected in a CertIssueList, not just by the null result. The last test bypasses the helper to
 * look at the factory that works on caller-owned bytes.
 */
#include "net/cert/decoded_cert.h"

#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/cert_oids.h"
#include "net/cert/test/cert_builder.h"
#include "net/cert/test/der_builder.h"
#include "net/cert/test/test_pki.h"

namespace net {
namespace {

using test::BitString;
using test::Boolean;
using test::CertBuilder;
using test::HexToBytes;
using test::Integer;
using test::OctetString;
using test::Oid;
using test::Sequence;
using test::Tlv;

// Runs the buffer-owning factory. Callers pass a temporary |der| and use the certificate
// afterwards, so the buffer must not merely point into the string. |issues| may be null, as in the
// test PKI checks.
base::scoped_refptr<DecodedCert> Parse(const std::string& der,
                                       CertIssueList* issues,
                                       bool allow_invalid_serial = false) {
  CertParseOptions options;
  options.allow_invalid_serial_numbers = allow_invalid_serial;
  return DecodedCert::Create(
      MakeCertBuffer(reinterpret_cast<const uint8_t*>(der.data()), der.size()),
      options, issues);
}

// Encodes one policy entry. |qualifiers| is an already encoded SEQUENCE; when it is left out the
// element is omitted altogether, which differs from encoding an empty SEQUENCE.
std::string PolicyInfo(DerSpan oid, std::string qualifiers = "") {
  return qualifiers.empty() ? Sequence({Oid(oid)})
                            : Sequence({Oid(oid), qualifiers});
}

// The two policies differ in the last octet alone, 0x01 against 0x02, so kPolicyA sorts first.
// ExtensionValues depends on that order.
const uint8_t kPolicyA[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x01};
const uint8_t kPolicyB[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x02};
// Serves as an unrecognized signature algorithm, policy qualifier and extension, so it must not
// match an OID the parser handles.
const uint8_t kUnknownOid[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x63};

// One table row: a change to the default certificate and the outcome it must have.
struct MutationCase {
  const char* name;
  std::function<void(CertBuilder&)> mutate;
  // Null for success.
  CertIssueId expected_issue;
  // Defaults to the strict setting, so a row names it just to relax the serial number check.
  bool allow_invalid_serial = false;
};

// Pairs of neighbouring rows differ in one detail where possible, to pin down which condition
// decides the outcome. To add a rule, add the failing row and its nearest accepted variant.
TEST(DecodedCertTest, MutationsOfAValidCertificate) {
  const MutationCase cases[] = {
      {"unchanged", [](CertBuilder&) {}, nullptr},
      {"version 0 explicit", [](CertBuilder& b) { b.SetVersion(0); },
       cert_issues::kVersionExplicitlyV1},
      {"version 3", [](CertBuilder& b) { b.SetVersion(3); },
       cert_issues::kFailedParsingVersion},
      {"version omitted without extensions",
       [](CertBuilder& b) { b.SetVersion(std::nullopt); }, nullptr},
      {"serial 21 octets",
       [](CertBuilder& b) { b.SetSerialNumber(std::string(21, '\x01')); },
       cert_issues::kSerialNumberLengthOver20},
      {"serial 21 octets allowed",
       [](CertBuilder& b) { b.SetSerialNumber(std::string(21, '\x01')); },
       nullptr, true},
      {"serial zero",
       [](CertBuilder& b) { b.SetSerialNumber(std::string(1, '\0')); },
       nullptr},
      {"serial not minimal",
       [](CertBuilder& b) { b.SetSerialNumber(HexToBytes("0001")); },
       cert_issues::kSerialNotValidInteger},
      {"validity swapped tags",
       [](CertBuilder& b) { b.SetRawValidity(Sequence({Integer(1)})); },
       cert_issues::kFailedParsingValidity},
      {"generalized time for any year",
       [](CertBuilder& b) {
         // RFC 5280 asks for UTCTime through 2049. The parser still takes a GeneralizedTime for
         // 2020, and the two forms may be mixed in one validity.
         b.SetRawValidity(Sequence({test::GeneralizedTime({2020, 1, 1}),
                                    test::UtcTime({2030, 1, 1})}));
       },
       nullptr},
      {"v2 with extensions",
       [&](CertBuilder& b) {
         // The encoded version is one less than its name, so 1 is v2, while extensions need v3.
         b.SetVersion(1).AddExtension(DerSpan(kOidSubjectKeyIdentifier),
                                      OctetString("k"), false);
       },
       cert_issues::kUnexpectedExtensions},
      {"v1 with issuer unique id",
       [](CertBuilder& b) {
         // Without a version the certificate is v1, and unique identifiers start with v2. In 00AA
         // the first octet says that no bits are unused, so the BIT STRING is well formed and the
         // version is what fails.
         b.SetVersion(std::nullopt).SetIssuerUniqueId(HexToBytes("00AA"));
       },
       cert_issues::kIssuerUniqueIdNotExpected},
      {"v2 with subject unique id",
       [](CertBuilder& b) {
         // The same value passes once the version is v2. The next row breaks the value instead: 08
         // claims eight unused bits, and the limit is seven.
         b.SetVersion(1).SetSubjectUniqueId(HexToBytes("00AA"));
       },
       nullptr},
      {"bad subject unique id bit string",
       [](CertBuilder& b) { b.SetSubjectUniqueId(HexToBytes("08AA")); },
       cert_issues::kFailedParsingSubjectUniqueId},
      {"data inside TBSCertificate",
       [](CertBuilder& b) { b.AppendToTbs(Integer(5)); },
       cert_issues::kUnconsumedDataInsideTbsCertificate},
      {"data inside Certificate",
       [](CertBuilder& b) { b.AppendInsideCertificate(Integer(5)); },
       cert_issues::kUnconsumedDataInsideCertificate},
      {"data after Certificate",
       [](CertBuilder& b) { b.AppendAfterCertificate("x"); },
       cert_issues::kUnconsumedDataAfterCertificate},
      {"signature value not a bit string",
       [](CertBuilder& b) { b.SetRawSignatureValue(HexToBytes("09")); },
       cert_issues::kCouldNotReadSignatureValueBitString},
      {"unknown outer algorithm",
       [](CertBuilder& b) {
         // A well-formed AlgorithmIdentifier whose OID is not recognized, so the failure comes
         // from the algorithm and not from the DER.
         b.SetOuterSignatureAlgorithm(Sequence({Oid(DerSpan(kUnknownOid))}));
       },
       cert_issues::kFailedParsingSignatureAlgorithm},
      {"subject not a sequence",
       [](CertBuilder& b) { b.SetSubject(Integer(1)); },
       cert_issues::kFailedReadingSubject},
      {"critical explicitly false",
       [](CertBuilder& b) {
         // DER leaves out a value equal to its default, so an encoded FALSE is invalid here. The
         // raw form is used to spell that FALSE out.
         b.AddRawExtension(Sequence({Oid(DerSpan(kOidKeyUsage)), Boolean(false),
                                     OctetString(BitString("\x80"))}));
       },
       cert_issues::kFailedParsingExtensions},
      {"duplicate extension",
       [](CertBuilder& b) {
         // The values differ, "a" and "b", which shows that a duplicate is judged by OID alone.
         b.AddExtension(DerSpan(kOidSubjectKeyIdentifier), OctetString("a"),
                        false)
             .AddExtension(DerSpan(kOidSubjectKeyIdentifier), OctetString("b"),
                           false);
       },
       cert_issues::kFailedParsingExtensions},
      {"basic constraints cA explicitly false",
       [](CertBuilder& b) {
         // Unlike an explicit FALSE for the critical flag above, an explicit FALSE for cA is
         // tolerated.
         b.AddExtension(DerSpan(kOidBasicConstraints),
                        Sequence({Boolean(false)}), true);
       },
       nullptr},
      {"basic constraints path length 256",
       [](CertBuilder& b) {
         // 256 is one more than eight bits can hold, so it is the smallest path length that must
         // fail.
         b.AddExtension(DerSpan(kOidBasicConstraints),
                        Sequence({Boolean(true), Integer(256)}), true);
       },
       cert_issues::kFailedParsingBasicConstraints},
      {"key usage all zero",
       [](CertBuilder& b) {
         // The BIT STRING is well formed but asserts no usage, and RFC 5280 requires at least one
         // bit to be set.
         b.AddExtension(DerSpan(kOidKeyUsage), BitString(std::string(1, '\0')),
                        true);
       },
       cert_issues::kFailedParsingKeyUsage},
      {"extended key usage empty",
       [](CertBuilder& b) {
         // The syntax calls for one or more purposes, so an empty SEQUENCE is an error and not a
         // certificate without restrictions.
         b.AddExtension(DerSpan(kOidExtKeyUsage), Sequence({}), false);
       },
       cert_issues::kFailedParsingExtendedKeyUsage},
      {"policies duplicate",
       [](CertBuilder& b) {
         // Policies are treated as a set, so a repeated OID fails even though each entry is valid
         // alone.
         b.AddExtension(DerSpan(kOidCertificatePolicies),
                        Sequence({PolicyInfo(DerSpan(kPolicyA)),
                                  PolicyInfo(DerSpan(kPolicyA))}),
                        false);
       },
       cert_issues::kPoliciesDuplicateOid},
      {"policies empty",
       [](CertBuilder& b) {
         // As with key purposes, a policies extension must list at least one entry.
         b.AddExtension(DerSpan(kOidCertificatePolicies), Sequence({}), false);
       },
       cert_issues::kPoliciesEmptySequence},
      {"anyPolicy with unknown qualifier",
       [](CertBuilder& b) {
         // Under anyPolicy an unrecognized qualifier is an error. The next row puts the same
         // qualifier under kPolicyA, where it is accepted.
         b.AddExtension(
             DerSpan(kOidCertificatePolicies),
             Sequence({PolicyInfo(DerSpan(kOidAnyPolicy),
                                  Sequence({Sequence({Oid(DerSpan(kUnknownOid)),
                                                      Integer(1)})}))}),
             false);
       },
       cert_issues::kUnknownPolicyQualifierOid},
      {"other policy with unknown qualifier",
       [](CertBuilder& b) {
         // Differs from the row above in the policy OID alone, so the stricter treatment is tied
         // to anyPolicy.
         b.AddExtension(
             DerSpan(kOidCertificatePolicies),
             Sequence({PolicyInfo(DerSpan(kPolicyA),
                                  Sequence({Sequence({Oid(DerSpan(kUnknownOid)),
                                                      Integer(1)})}))}),
             false);
       },
       nullptr},
      {"qualifier missing",
       [](CertBuilder& b) {
         // The qualifier OID is a known one, but its SEQUENCE ends there and the value that must
         // follow is absent.
         b.AddExtension(
             DerSpan(kOidCertificatePolicies),
             Sequence({PolicyInfo(
                 DerSpan(kPolicyA),
                 Sequence({Sequence({Oid(DerSpan(kOidCpsQualifier))})}))}),
             false);
       },
       cert_issues::kPolicyQualifierInfoMissingQualifier},
      {"empty subject, non-critical subjectAltName",
       [](CertBuilder& b) {
         // An empty subject leaves subjectAltName as the sole identity, so RFC 5280 requires that
         // extension to be critical. Context tag 2 is a dNSName.
         b.SetSubject(Sequence({}))
             .AddExtension(DerSpan(kOidSubjectAltName),
                           Sequence({Tlv(ContextTagPrimitive(2), "a.test")}),
                           false);
       },
       cert_issues::kSubjectAltNameNotCritical},
      {"empty subject, critical subjectAltName",
       [](CertBuilder& b) {
         // Differs from the row above in the critical flag alone.
         b.SetSubject(Sequence({}))
             .AddExtension(DerSpan(kOidSubjectAltName),
                           Sequence({Tlv(ContextTagPrimitive(2), "a.test")}),
                           true);
       },
       nullptr},
      {"OCSP URI with byte 0x80",
       [](CertBuilder& b) {
         // Context tag 6 is a URI, an IA5String limited to 7-bit characters. 0x80 is the first
         // value past that range.
         b.AddExtension(DerSpan(kOidAuthorityInfoAccess),
                        Sequence({Sequence(
                            {Oid(DerSpan(kOidAdOcsp)),
                             Tlv(ContextTagPrimitive(6), "http://a\x80")})}),
                        false);
       },
       cert_issues::kFailedParsingAia},
      {"AIA directoryName location ignored",
       [](CertBuilder& b) {
         // Context tag 4 is a directoryName, a valid location that is not a URI. It must not fail
         // the extension. The tag is constructed because it wraps a whole Name.
         b.AddExtension(DerSpan(kOidAuthorityInfoAccess),
                        Sequence({Sequence({Oid(DerSpan(kOidAdCaIssuers)),
                                            Tlv(ContextTagConstructed(4),
                                                test::CommonNameName("x"))})}),
                        false);
       },
       nullptr},
      {"AKI issuer without serial",
       [](CertBuilder& b) {
         // Tag 1 is the issuer and tag 2, left out here, the serial number. RFC 5280 wants both
         // present or both absent.
         b.AddExtension(DerSpan(kOidAuthorityKeyIdentifier),
                        Sequence({Tlv(ContextTagConstructed(1), "")}), false);
       },
       cert_issues::kFailedParsingAuthorityKeyIdentifier},
      {"policy constraints empty",
       [](CertBuilder& b) {
         // Both fields are optional, but RFC 5280 does not allow a SEQUENCE with neither.
         b.AddExtension(DerSpan(kOidPolicyConstraints), Sequence({}), true);
       },
       cert_issues::kFailedParsingPolicyConstraints},
      {"policy mapping with one OID",
       [](CertBuilder& b) {
         // A mapping is a pair of issuer and subject policies, and the second is missing.
         b.AddExtension(DerSpan(kOidPolicyMappings),
                        Sequence({Sequence({Oid(DerSpan(kPolicyA))})}), true);
       },
       cert_issues::kFailedParsingPolicyMappings},
      {"inhibitAnyPolicy not an integer",
       [](CertBuilder& b) {
         b.AddExtension(DerSpan(kOidInhibitAnyPolicy), Boolean(true), true);
       },
       cert_issues::kFailedParsingInhibitAnyPolicy},
      {"SKI not an octet string",
       [](CertBuilder& b) {
         // The key identifier is itself an OCTET STRING inside the extension value, so an INTEGER
         // there is rejected.
         b.AddExtension(DerSpan(kOidSubjectKeyIdentifier), Integer(1), false);
       },
       cert_issues::kFailedParsingSubjectKeyIdentifier},
  };
  for (const MutationCase& c : cases) {
    // Names the row in a failure message, since the assertions below are shared by the whole
    // table.
    SCOPED_TRACE(c.name);
    // A new builder for each row keeps one mutation from leaking into the next.
    CertBuilder builder;
    c.mutate(builder);
    CertIssueList issues;
    base::scoped_refptr<DecodedCert> cert =
        Parse(builder.Build(), &issues, c.allow_invalid_serial);
    if (!c.expected_issue) {
      EXPECT_TRUE(cert);
      // Lower severities are allowed on success: the row with the permitted 21-octet serial still
      // records a warning.
      EXPECT_FALSE(issues.ContainsSeverity(IssueSeverity::kHigh));
    } else {
      EXPECT_FALSE(cert);
      // Looks for the issue among others, because an enclosing step may add its own issue after
      // the detailed one.
      EXPECT_TRUE(issues.ContainsIssue(c.expected_issue));
    }
  }
}

// Fixes the order of the issue list: the specific cause first, then the larger step that failed
// because of it.
TEST(DecodedCertTest, FailureNamesTheStepAfterItsDetails) {
  CertBuilder builder;
  // 21 octets is one over the limit of 20. The value is positive and minimally encoded, so length
  // is its one fault.
  builder.SetSerialNumber(std::string(21, '\x01'));
  CertIssueList issues;
  EXPECT_FALSE(Parse(builder.Build(), &issues));
  // An ASSERT, because the lines below index both entries and must not run on a shorter list.
  ASSERT_EQ(issues.issues().size(), 2u);
  EXPECT_EQ(issues.issues()[0].identifier,
            cert_issues::kSerialNumberLengthOver20);
  EXPECT_EQ(issues.issues()[0].params->DebugText(), "length: 21");
  EXPECT_EQ(issues.issues()[1].identifier,
            cert_issues::kFailedParsingTbsCertificate);

  // The same bytes with the relaxed option and a separate list, so that entry 0 comes from this
  // parse. The finding is kept but lowered to a warning.
  CertIssueList allowed;
  EXPECT_TRUE(Parse(builder.Build(), &allowed, true));
  EXPECT_EQ(allowed.issues()[0].severity, IssueSeverity::kWarning);
}

// Puts several extensions into one certificate and reads each back through its accessor, including
// ones whose order or repetition matters.
TEST(DecodedCertTest, ExtensionValues) {
  CertBuilder builder;
  builder
      .AddExtension(DerSpan(kOidBasicConstraints),
                    Sequence({Boolean(true), Integer(3)}), true)
      .AddExtension(DerSpan(kOidKeyUsage), BitString("\x06"), true)
      .AddExtension(
          DerSpan(kOidExtKeyUsage),
          Sequence({Oid(DerSpan(kOidClientAuth)), Oid(DerSpan(kOidServerAuth)),
                    Oid(DerSpan(kOidClientAuth))}),
          false)
      .AddExtension(DerSpan(kOidCertificatePolicies),
                    Sequence({PolicyInfo(DerSpan(kPolicyB)),
                              PolicyInfo(DerSpan(kPolicyA))}),
                    false)
      .AddExtension(
          DerSpan(kOidAuthorityInfoAccess),
          Sequence({Sequence({Oid(DerSpan(kOidAdOcsp)),
                              Tlv(ContextTagPrimitive(6), "http://o")}),
                    Sequence({Oid(DerSpan(kOidAdCaIssuers)),
                              Tlv(ContextTagPrimitive(6), "http://c")})}),
          false)
      .AddExtension(DerSpan(kOidSubjectKeyIdentifier), OctetString("ski"),
                    false)
      .AddExtension(DerSpan(kOidAuthorityKeyIdentifier),
                    Sequence({Tlv(ContextTagPrimitive(0), "aki")}), false)
      .AddExtension(DerSpan(kUnknownOid), OctetString("?"), true);
  CertIssueList issues;
  base::scoped_refptr<DecodedCert> cert = Parse(builder.Build(), &issues);
  ASSERT_TRUE(cert);
  EXPECT_TRUE(cert->basic_constraints().is_ca);
  EXPECT_EQ(cert->basic_constraints().path_len, 3);
  // 0x06 is 0000 0110, and a BIT STRING counts from the top bit, so bits 5 and 6 are set. Bit 5 is
  // keyCertSign; bit 0, digitalSignature, is clear.
  EXPECT_TRUE(cert->key_usage().AssertsBit(kKeyUsageKeyCertSign));
  EXPECT_FALSE(cert->key_usage().AssertsBit(kKeyUsageDigitalSignature));
  // Client, server, client stays at three entries, so repeats are neither merged nor rejected, in
  // contrast to policies.
  ASSERT_EQ(cert->extended_key_usage().size(), 3u);
  EXPECT_EQ(cert->extended_key_usage()[1], DerSpan(kOidServerAuth));
  ASSERT_EQ(cert->policy_oids().size(), 2u);
  // kPolicyB was added first, so finding kPolicyA here shows that the list is not kept in
  // certificate order.
  EXPECT_EQ(cert->policy_oids()[0], DerSpan(kPolicyA));
  // The one extension is split by access method: the OCSP location goes here and the CA issuers
  // location to the other list.
  EXPECT_EQ(cert->ocsp_uris(), std::vector<std::string_view>{"http://o"});
  EXPECT_EQ(cert->ca_issuers_uris(), std::vector<std::string_view>{"http://c"});
  EXPECT_EQ(cert->subject_key_identifier()->AsStringView(), "ski");
  EXPECT_EQ(cert->authority_key_identifier()->key_identifier->AsStringView(),
            "aki");
  // No name was set, so this relies on the builder giving subject and issuer the same default.
  EXPECT_TRUE(cert->IsSelfIssued());

  ExtensionEntry entry;
  // An unrecognized critical extension does not fail the parse. It stays findable with its
  // critical flag, so the decision is left to the code using the certificate.
  EXPECT_TRUE(cert->FindExtension(DerSpan(kUnknownOid), &entry));
  EXPECT_TRUE(entry.critical);
  // |entry| still holds the extension found above, so the empty OID checked next shows that a miss
  // clears old contents.
  EXPECT_FALSE(cert->FindExtension(DerSpan(kOidPolicyMappings), &entry));
  EXPECT_TRUE(entry.oid.empty());
}

// Covers certificates with RSA PKCS #1, RSA-PSS and ECDSA signatures, checking that the algorithm
// is split into kind and digest.
TEST(DecodedCertTest, ParsesTheTestPki) {
  const struct {
    const char* file;
    SigKind kind;
    HashId digest;
  } cases[] = {
      {"root_rsa.der", SigKind::kRsaPkcs1, HashId::kSha256},
      {"inter_nc.der", SigKind::kRsaPkcs1, HashId::kSha256},
      {"leaf_p256.der", SigKind::kEcdsa, HashId::kSha256},
      {"leaf_sha1.der", SigKind::kRsaPkcs1, HashId::kSha1},
      {"leaf_pss.der", SigKind::kRsaPss, HashId::kSha256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    CertIssueList issues;
    base::scoped_refptr<DecodedCert> cert =
        Parse(test::ReadTestPkiFile(c.file), &issues);
    // Stops here on failure, since the checks below dereference the certificate.
    ASSERT_TRUE(cert);
    EXPECT_EQ(cert->signature_algorithm().kind(), c.kind);
    EXPECT_EQ(cert->signature_algorithm().digest(), c.digest);
    EXPECT_EQ(cert->tbs().validity_not_before, (DerTime{2020, 1, 1, 0, 0, 0}));
  }
  // Passing null for the issues also exercises parsing without a list to report to.
  base::scoped_refptr<DecodedCert> root =
      Parse(test::ReadTestPkiFile("root_rsa.der"), nullptr);
  EXPECT_TRUE(root->IsSelfIssued());
  base::scoped_refptr<DecodedCert> constrained =
      Parse(test::ReadTestPkiFile("inter_nc.der"), nullptr);
  EXPECT_TRUE(constrained->name_constraints());
  EXPECT_EQ(constrained->policy_oids().size(), 1u);
  // The identifiers come from two separate certificates, so equality has to compare contents and
  // not addresses. This is the link from an issued certificate to its issuer's key.
  EXPECT_EQ(constrained->authority_key_identifier()->key_identifier,
            root->subject_key_identifier());
}

TEST(DecodedCertTest, StaticBytesKeepNoBuffer) {
  // A named string and not a temporary, because the certificate points into it. Being declared
  // first, it is destroyed after the certificate.
  const std::string der = CertBuilder().Build();
  base::scoped_refptr<DecodedCert> cert = DecodedCert::CreateFromStaticBytes(
      reinterpret_cast<const uint8_t*>(der.data()), der.size(), {}, nullptr);
  ASSERT_TRUE(cert);
  EXPECT_EQ(cert->buffer(), nullptr);
  // Equal addresses show that the bytes are used in place and not copied.
  EXPECT_EQ(cert->cert_der().data(),
            reinterpret_cast<const uint8_t*>(der.data()));
}

}  // namespace
}  // namespace net
