/*
 * Pins down the results and the error logging of the certificate helpers, using literal PEM-like
 * text for splitting and freshly made certificates where real parsing is needed. Log captures sit
 * beside the calls because whether an error is logged is part of the expected behaviour: some
 * failures must be reported and others must stay quiet. Output values start from a marker so that
 * an unwanted write shows up.
 */
#include "certificate/cert_utils.h"

#include <string>
#include <vector>

#include "base/base64.h"
#include "base/test/scoped_log_capture.h"
#include "certificate/test/pem_test_util.h"
#include "gtest/gtest.h"
#include "net/cert/test/chain_test_util.h"
#include "net/cert/x509_certificate.h"

namespace ondrel {
namespace {

using test::ToPem;

// 9 is the first number past the last named code, and -1 checks that negative input is not
// mistaken for a known one.
TEST(QuilloCertErrorTest, ToString) {
  EXPECT_EQ(QuilloCertErrorToString(0), "QuilloCertError::OK");
  EXPECT_EQ(QuilloCertErrorToString(4),
            "QuilloCertError::ERR_CERTS_DATE_INVALID");
  EXPECT_EQ(QuilloCertErrorToString(8), "QuilloCertError::ERR_UNEXPECTED");
  EXPECT_EQ(QuilloCertErrorToString(9), "QuilloCertError::UNKNOWN");
  EXPECT_EQ(QuilloCertErrorToString(-1), "QuilloCertError::UNKNOWN");
}

// The splitter looks only at the END lines, so the bodies need not be valid base64 or real
// certificates.
TEST(SplitPemCertificateChainTest, Cases) {
  const std::string a = "-----BEGIN CERTIFICATE-----\nAAAA";
  const std::string b = "-----BEGIN CERTIFICATE-----\nBBBB";
  const std::string end = kPemChainDelimiter;
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
    bool logs_error;
  };
  // The delimiter includes the line feeds on both sides of the END line. That is why a missing
  // final line feed fails, and why carriage returns do too: "-----\r\n" does not match "-----\n".
  // The blank line before the second certificate is trimmed away, while whitespace between two
  // delimiters still counts as a piece and comes back as a bare END line.
  const Case kCases[] = {
      {"empty", "", {}, false},
      {"one", a + end, {a + end}, false},
      {"trailing whitespace", a + end + "  \n", {a + end}, false},
      {"no final line feed", a + "\n-----END CERTIFICATE-----", {}, true},
      {"carriage returns", a + "\r\n-----END CERTIFICATE-----\r\n", {}, true},
      {"two with a blank line", a + end + "\n" + b + end,
       {a + end, b + end}, false},
      {"whitespace between delimiters", a + end + " \t" + end,
       {a + end, end}, false},
      {"text after the last", a + end + "junk", {}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new capture for each row keeps an error logged by one case from satisfying the next.
    base::test::ScopedLogCapture log;
    EXPECT_EQ(SplitPemCertificateChain(c.input), c.expected);
    EXPECT_EQ(log.Contains(logging::LOGGING_ERROR,
                           "Error parsing certificate chain."),
              c.logs_error);
  }
}

TEST(GetSignatureLenTest, Cases) {
  const net::test::TestKey rsa(/*rsa=*/true);
  const net::test::TestKey ec;
  const std::string rsa_pem = ToPem(net::test::MakeCert(
      "leaf", "leaf", rsa, rsa, net::test::LeafSpec()));
  const std::string ec_pem = ToPem(
      net::test::MakeCert("leaf", "leaf", ec, ec, net::test::LeafSpec()));

  int len = -7;
  // With two certificates in the text the first one decides, so the EC certificate behind it does
  // not turn the result into a failure.
  EXPECT_TRUE(GetSignatureLen(rsa_pem + ec_pem, &len));
  EXPECT_EQ(len, 256);

  len = -7;
  base::test::ScopedLogCapture log;
  EXPECT_FALSE(GetSignatureLen(ec_pem, &len));
  EXPECT_EQ(len, -7);
  // This has to come before the unreadable input below, which does log; it shows that a non-RSA
  // key is refused silently.
  EXPECT_TRUE(log.records().empty());

  EXPECT_FALSE(GetSignatureLen(rsa_pem, nullptr));
  EXPECT_FALSE(GetSignatureLen("not a certificate", &len));
  EXPECT_EQ(len, -7);
  // Certificate text is only logged when personal data may be.
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_ERROR,
      "Error reading certificate in GetSignatureLen. cert_pem=[REDACTED]"));
}

TEST(CertificateChainToDerTest, LeafThenIntermediates) {
  const net::test::TestKey key;
  const std::string leaf =
      net::test::MakeCert("leaf", "ca", key, key, net::test::LeafSpec());
  const std::string ca =
      net::test::MakeCert("ca", "ca", key, key, net::test::CaSpec());
  auto cert = net::X509Certificate::CreateFromDERCertChain({leaf, ca});
  ASSERT_TRUE(cert);
  // Comparing with the exact input bytes checks both the leaf-first order and that the DER comes
  // back unchanged.
  EXPECT_EQ(CertificateChainToDer(cert.get()),
            (std::vector<std::string>{leaf, ca}));

  base::test::ScopedLogCapture log;
  EXPECT_TRUE(CertificateChainToDer(nullptr).empty());
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "Certs missing,"));
}

}  // namespace
}  // namespace ondrel
