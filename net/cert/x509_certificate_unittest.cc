/*
 * Builds certificates, names and pickles in memory, or reads stored PKI files, and checks what the
 * certificate code makes of them. The list tests go through Read and Subjects, so a row compares
 * display names instead of DER. The remaining tests call the PEM reader, the name summary, the
 * pickle factories and the shared buffers directly. Where a test loops over a table of cases,
 * SCOPED_TRACE puts the row's label into a failure message.
 */
#include "net/cert/x509_certificate.h"

#include <openssl/nid.h>

#include <string>
#include <vector>

#include "base/pickle.h"
#include "gtest/gtest.h"
#include "net/cert/name_attribute_oids.h"
#include "net/cert/pem_block_reader.h"
#include "net/cert/signed_certificate_timestamp.h"
#include "net/cert/test/cert_builder.h"
#include "net/cert/test/der_builder.h"
#include "net/cert/test/pem_text.h"
#include "net/cert/test/test_pki.h"

namespace net {
namespace {

using test::CertBuilder;
using test::PemBlock;

// Input order is kept and nothing is filtered, so comparing the result with an expected list
// checks the order and the number of certificates as well as their names.
std::vector<std::string> Subjects(const X509Certificate::CertList& certs) {
  std::vector<std::string> names;
  for (const auto& cert : certs) {
    names.push_back(cert->subject().DisplayName());
  }
  return names;
}

X509Certificate::CertList Read(const std::string& bytes, int formats) {
  return X509Certificate::ReadCertificateList(
      reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), formats);
}

// Sets the subject and leaves the rest to the builder's defaults, so the common name is what tells
// the certificates apart in the expected lists.
std::string Named(std::string_view common_name) {
  CertBuilder builder;
  builder.SetSubject(test::CommonNameName(common_name));
  return builder.Build();
}

TEST(ReadCertificateListTest, PemDerAndPkcs7) {
  const std::string a = Named("a");
  const std::string b = Named("b");
  const std::string c = Named("c");
  // The payload is no real key. The block has to be passed over on its type: if "secret" were
  // tried as a certificate, it would end the list as "junk" does in the table below.
  const std::string key_block = PemBlock("PRIVATE KEY", "secret");
  std::string spaced = PemBlock("CERTIFICATE", c);
  // The first newline ends the BEGIN line, so an offset of 5 puts the space after the first four
  // characters of the body and leaves the marker lines intact.
  spaced.insert(spaced.find('\n') + 5, " ");
  const std::string p7b = test::ReadTestPkiFile("chain.p7b");
  const int kAll =
      kFormatSingleCertificate | kFormatPemCertSequence | kFormatPkcs7;

  // Two kinds of bad block behave differently. One whose base64 does not decode is skipped and the
  // block after it is still read; one that decodes to something other than a certificate stops the
  // list, so c after "junk" is not returned. A header with no footer of its own also costs the
  // complete block behind it, which is why b is missing in that row.
  const struct {
    const char* name;
    std::string input;
    int formats;
    std::vector<std::string> expected;
  } cases[] = {
      {"two blocks with text between",
       PemBlock("CERTIFICATE", a) + "some text\n" + PemBlock("CERTIFICATE", b),
       kFormatPemCertSequence,
       {"a", "b"}},
      {"third block not a certificate ends the list",
       PemBlock("CERTIFICATE", a) + PemBlock("CERTIFICATE", b) +
           PemBlock("CERTIFICATE", "junk") + PemBlock("CERTIFICATE", c),
       kFormatPemCertSequence,
       {"a", "b"}},
      {"space inside base64 skips the block",
       spaced + PemBlock("CERTIFICATE", a),
       kFormatPemCertSequence,
       {"a"}},
      {"other block types are passed over",
       key_block + PemBlock("CERTIFICATE", b),
       kFormatPemCertSequence,
       {"b"}},
      {"header without footer ends the walk",
       PemBlock("CERTIFICATE", a) + "-----BEGIN CERTIFICATE-----\nAAAA\n" +
           PemBlock("CERTIFICATE", b),
       kFormatPemCertSequence,
       {"a"}},
      {"DER under PEM sequence only", a, kFormatPemCertSequence, {}},
      {"DER single certificate", a, kAll, {"a"}},
      {"PKCS #7 DER",
       p7b,
       kAll,
       {"leaf p256", "Test Intermediate EC", "Test Root RSA"}},
      {"PKCS #7 in PEM",
       PemBlock("PKCS7", p7b),
       kAll,
       {"leaf p256", "Test Intermediate EC", "Test Root RSA"}},
      {"PKCS #7 not allowed", p7b, kFormatSingleCertificate, {}},
      {"openssl PEM chain",
       test::ReadTestPkiFile("chain.pem"),
       kFormatPemCertSequence,
       {"leaf p256", "Test Intermediate EC", "Test Root RSA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Subjects(Read(c.input, c.formats)), c.expected);
  }
}

TEST(PemBlockReaderTest, ReportsTypeAndData) {
  const std::string text =
      PemBlock("A", "one") + PemBlock("B", "two") + PemBlock("C", "three");
  PemBlockReader reader;
  // The types are given as C, A while the text holds A, B, C. The asserts therefore show that
  // blocks arrive in text order, not in the order of this list, and that B is passed over.
  reader.Init(text, {"C", "A"});
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.block_type(), "A");
  EXPECT_EQ(reader.data(), "one");
  ASSERT_TRUE(reader.Next());
  EXPECT_EQ(reader.block_type(), "C");
  EXPECT_EQ(reader.data(), "three");
  EXPECT_FALSE(reader.Next());
}

TEST(NameSummaryTest, DisplayNames) {
  using test::NameAttribute;
  const DerSpan cn(kOidCommonName);
  const DerSpan o(kOidOrganizationName);
  const DerSpan ou(kOidOrganizationalUnitName);
  // The braces nest as name, RDN, attribute: the two common names sit in separate RDNs, while the
  // two organizations share one. The first value is displayed in both cases. '<' is outside the
  // PrintableString character set, so strict mode fails on it in the organization that would be
  // displayed, but not in a second common name that is not used.
  const struct {
    const char* name;
    std::string name_der;
    bool parses;
    std::string display;
  } cases[] = {
      {"two common names",
       test::Name(
           {{{cn, kDerUtf8String, "first"}}, {{cn, kDerUtf8String, "second"}}}),
       true, "first"},
      {"two organizations",
       test::Name({{{o, kDerUtf8String, "org1"}, {o, kDerUtf8String, "org2"}}}),
       true, "org1"},
      {"unit only", test::Name({{{ou, kDerUtf8String, "unit"}}}), true, "unit"},
      {"empty", test::Name({}), true, ""},
      {"bad printable string in used attribute",
       test::Name({{{o, kDerPrintableString, "a<b"}}}), false, ""},
      {"bad second common name is not converted",
       test::Name(
           {{{cn, kDerUtf8String, "ok"}}, {{cn, kDerPrintableString, "a<b"}}}),
       true, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NameSummary summary;
    ASSERT_EQ(summary.Parse(DerSpan(c.name_der), PrintableStringMode::kStrict),
              c.parses);
    // After a failed Parse the summary's contents are not checked, so the empty display string in
    // that row is a filler.
    if (c.parses) {
      EXPECT_EQ(summary.DisplayName(), c.display);
    }
  }
  // The bytes that fail in strict mode come through unchanged in raw mode. The encoded name is a
  // temporary that is gone when DisplayName runs, so this check relies on the summary holding its
  // own copy of the text.
  NameSummary raw;
  EXPECT_TRUE(
      raw.Parse(DerSpan(test::Name({{{o, kDerPrintableString, "a<b"}}})),
                PrintableStringMode::kRaw));
  EXPECT_EQ(raw.DisplayName(), "a<b");
}

TEST(X509CertificateTest, FieldsAndInvalidSerial) {
  CertBuilder builder;
  // RFC 5280 limits a serial number to 20 octets. One of 21 must still give a certificate, with
  // the bytes reported as they were encoded.
  builder.SetSerialNumber(std::string(21, '\x01'))
      .SetValidity({2021, 2, 3, 4, 5, 6}, {2031, 1, 1, 0, 0, 0});
  const std::string der = builder.Build();
  base::scoped_refptr<X509Certificate> cert =
      X509Certificate::CreateFromDERCertChain({der});
  ASSERT_TRUE(cert);
  EXPECT_EQ(cert->serial_number(), std::string(21, '\x01'));
  base::Time::Exploded exploded;
  cert->valid_start().UTCExplode(&exploded);
  EXPECT_EQ(exploded.year, 2021);
  EXPECT_EQ(exploded.second, 6);
  // No subject was set above, so "Test" is the builder's default name.
  EXPECT_EQ(cert->subject().DisplayName(), "Test");
}

TEST(X509CertificateTest, ChainWithUndecodableIntermediateFails) {
  const std::string leaf = Named("leaf");
  const std::string inter = Named("inter");
  EXPECT_TRUE(X509Certificate::CreateFromDERCertChain({leaf, inter}));
  // One bad intermediate fails the whole chain instead of being dropped, and an empty list fails
  // because it has no target.
  EXPECT_FALSE(X509Certificate::CreateFromDERCertChain({leaf, "junk"}));
  EXPECT_FALSE(X509Certificate::CreateFromDERCertChain({}));
}

TEST(X509CertificateTest, Pickles) {
  const std::string leaf = Named("leaf");
  const std::string inter = Named("inter");
  {
    base::Pickle pickle;
    // The count includes the target, so 2 stored certificates give one intermediate.
    pickle.WriteInt(2);
    pickle.WriteData(leaf.data(), leaf.size());
    pickle.WriteData(inter.data(), inter.size());
    base::PickleIterator iter(pickle);
    base::scoped_refptr<X509Certificate> cert =
        X509Certificate::CreateFromPickle(&iter);
    ASSERT_TRUE(cert);
    EXPECT_EQ(cert->intermediates().size(), 1u);
  }
  // The pickles built from these rows hold a single certificate, so a count of 3 runs out of data
  // after the first read. 0x7FFFFFFF, the largest 32-bit int, must give null in the same way.
  const struct {
    const char* name;
    int count;
  } bad_counts[] = {
      {"negative", -1}, {"more than stored", 3}, {"huge", 0x7FFFFFFF}};
  for (const auto& c : bad_counts) {
    SCOPED_TRACE(c.name);
    base::Pickle pickle;
    pickle.WriteInt(c.count);
    pickle.WriteData(leaf.data(), leaf.size());
    base::PickleIterator iter(pickle);
    EXPECT_FALSE(X509Certificate::CreateFromPickle(&iter));
  }
}

TEST(SignedCertificateTimestampTest, Pickle) {
  // A pickle stores no field names, so the order of these writes is the format. The asserts at the
  // end tie the distinct values to their fields.
  base::Pickle pickle;
  pickle.WriteUInt32(0);
  pickle.WriteString("log");
  pickle.WriteUInt64(1234);
  pickle.WriteString("");
  pickle.WriteUInt32(4);
  pickle.WriteUInt32(3);
  pickle.WriteString("sig");
  pickle.WriteUInt32(1);
  // The last field, the log description, is still unwritten here, so the read must fail. Once it
  // is added, a new iterator starts again from the first field.
  base::PickleIterator short_iter(pickle);
  EXPECT_FALSE(SignedCertificateTimestamp::CreateFromPickle(&short_iter));
  pickle.WriteString("description");
  base::PickleIterator iter(pickle);
  base::scoped_refptr<SignedCertificateTimestamp> sct =
      SignedCertificateTimestamp::CreateFromPickle(&iter);
  ASSERT_TRUE(sct);
  EXPECT_EQ(sct->log_id, "log");
  EXPECT_EQ(sct->timestamp, 1234u);
  EXPECT_EQ(sct->signature_data, "sig");
  EXPECT_EQ(sct->origin, 1u);
  EXPECT_EQ(sct->log_description, "description");
}

TEST(CertBufferTest, IdenticalBytesShareOneBuffer) {
  const std::string der = Named("same");
  const auto* bytes = reinterpret_cast<const uint8_t*>(der.data());
  CertBufferRef first = MakeCertBuffer(bytes, der.size());
  CertBufferRef second = MakeCertBufferIfParses(bytes, der.size());
  // Compares pointers, not contents: both factory functions must hand out the same buffer for
  // equal bytes.
  EXPECT_EQ(first.get(), second.get());
  // Without its last byte the DER is shorter than its outer length field says, so it does not
  // parse.
  EXPECT_FALSE(MakeCertBufferIfParses(bytes, der.size() - 1));
  EXPECT_EQ(CertBufferBytes(first.get()), DerSpan(der));
}

TEST(CertBufferTest, SelfSigned) {
  // The returned reference lives until the end of the full expression, which keeps the pointer
  // from get() valid during the IsSelfSignedBuffer call.
  auto buffer = [](const std::string& der) {
    return MakeCertBuffer(reinterpret_cast<const uint8_t*>(der.data()),
                          der.size());
  };
  CertBuilder self_signed;
  EXPECT_TRUE(IsSelfSignedBuffer(buffer(self_signed.Build()).get()));

  // Issuer and subject names still match here, but the signature comes from another key, so
  // comparing names alone would give the wrong answer. The builder is handed a raw key pointer,
  // and signer keeps the key alive through Build.
  CertBuilder other_key;
  bssl::UniquePtr<EVP_PKEY> signer = test::GenerateEcKey(NID_X9_62_prime256v1);
  other_key.SetIssuerKey(signer.get());
  EXPECT_FALSE(IsSelfSignedBuffer(buffer(other_key.Build()).get()));

  // The reverse case: the certificate's own key signs it, but the issuer name differs from the
  // subject.
  CertBuilder other_issuer;
  other_issuer.SetIssuer(test::CommonNameName("Other"));
  EXPECT_FALSE(IsSelfSignedBuffer(buffer(other_issuer.Build()).get()));

  EXPECT_TRUE(
      IsSelfSignedBuffer(buffer(test::ReadTestPkiFile("root_rsa.der")).get()));
  EXPECT_FALSE(
      IsSelfSignedBuffer(buffer(test::ReadTestPkiFile("inter_ec.der")).get()));
}

}  // namespace
}  // namespace net
