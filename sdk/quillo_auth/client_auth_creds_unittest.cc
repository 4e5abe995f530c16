/*
 * Takes the credentials from PEM files on disk to finished signatures. Tests write the factory
 * files through the fixture, build or install PlatformClientAuthCreds, then check the PEM chain,
 * the imported certificate and key, and the logs. The fake signing library answers with "sig:"
 * followed by what it was given, so the length and bytes of a signature show which DigestInfo
 * reached it. RsaSigner is also tested by itself, without any files.
 */
#include "sdk/quillo_auth/client_auth_creds.h"

#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/task/thread_pool.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "certificate/credential_files.h"
#include "certificate/test/pem_test_util.h"
#include "gtest/gtest.h"
#include "iot_services/metrics/fake_metrics_recorder.h"
#include "net/base/net_errors.h"
#include "net/cert/test/chain_test_util.h"
#include "sdk/quillo_auth/quillo_auth.h"
#include "sdk/quillo_auth/test/factory_credentials_test.h"

namespace ondrel {
namespace {

using test::ToPem;

// Builds a three-level chain for the tests: "Dock" is issued by "Intermediate", which is issued by
// "Root". Both CA certificates use ca_key_, while the leaf has its own key.
class ClientAuthCredsTest : public test::FactoryCredentialsTest {
 protected:
  void SetUp() override {
    FactoryCredentialsTest::SetUp();
    leaf_ = ToPem(net::test::MakeCert("Dock", "Intermediate", leaf_key_,
                                      ca_key_, net::test::LeafSpec()));
    intermediate_ = ToPem(net::test::MakeCert("Intermediate", "Root", ca_key_,
                                              ca_key_, net::test::CaSpec()));
    // Names itself as issuer and is signed with its own key, which makes it the self-signed root
    // that the import has to leave out.
    root_ = ToPem(net::test::MakeCert("Root", "Root", ca_key_, ca_key_,
                                      net::test::CaSpec()));
  }

  base::test::TaskEnvironment task_environment_;
  // RSA, because the import test expects RSA algorithm preferences and the log lines give a key
  // length of 2048 bits.
  const net::test::TestKey leaf_key_{/*rsa=*/true};
  const net::test::TestKey ca_key_;
  std::string leaf_, intermediate_, root_;
};

// The chain file is appended when the certificate file holds one certificate, and ignored when
// that file already brings a chain.
TEST_F(ClientAuthCredsTest, ChainSources) {
  struct Case {
    const char* name;
    std::string cert_file;
    std::optional<std::string> chain_file;
    std::string expected_pem_chain;
    std::string expected_log;
  };
  // The logged chain length leaves out the leaf, so leaf, intermediate and root give 2. When the
  // certificate file cannot be parsed, the chain file's content still ends up in pem_chain().
  const Case kCases[] = {
      {"one certificate, no chain file", leaf_, std::nullopt, leaf_,
       "Loaded client certificate. Key len = 2048 bits. Chain len = 0 "
       "(source FROM_CHAIN)."},
      {"one certificate and a chain file", leaf_, intermediate_ + root_,
       leaf_ + intermediate_ + root_,
       "Loaded client certificate. Key len = 2048 bits. Chain len = 2 "
       "(source FROM_CHAIN)."},
      {"certificate file with the chain", leaf_ + intermediate_ + root_,
       intermediate_, leaf_ + intermediate_ + root_,
       "Loaded client certificate. Key len = 2048 bits. Chain len = 2 "
       "(source FROM_CERT)."},
      {"unparsable certificate file", "garbage", intermediate_, intermediate_,
       "Error parsing certificate chain - not enough certificates."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Write(defaults_.client_cert, c.cert_file);
    // The cases share one set of paths, so a chain file from an earlier case has to go before a
    // case that expects none.
    base::DeleteFile(base::FilePath(defaults_.client_cert_chain));
    if (c.chain_file) Write(defaults_.client_cert_chain, *c.chain_file);
    // A fresh capture per case, opened before Init(), keeps a message from an earlier case from
    // satisfying this one.
    base::test::ScopedLogCapture log;
    PlatformClientAuthCreds creds;
    creds.Init();
    EXPECT_EQ(creds.pem_chain(), c.expected_pem_chain);
    bool found = false;
    for (const std::string& m : log.messages()) found |= m == c.expected_log;
    EXPECT_TRUE(found);
    // This test writes no private key file, so each case logs the read error; the chain is loaded
    // regardless.
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                             "Error reading private key file."));
  }
}

TEST_F(ClientAuthCredsTest, ImportLeavesOutSelfSignedRootAndSigns) {
  Write(defaults_.client_cert, leaf_ + intermediate_ + root_);
  // Must not be empty, since the fake library refuses an empty key blob.
  Write(defaults_.client_privkey, "blob");
  ASSERT_TRUE(PlatformClientAuthCreds::Install());
  ASSERT_TRUE(ClientAuthCreds::HasInstance());

  auto runner = base::ThreadPool::CreateSequencedTaskRunner({});
  base::scoped_refptr<net::X509Certificate> cert;
  base::scoped_refptr<SSLPrivateKey> key;
  ASSERT_TRUE(ClientAuthCreds::Get()->ImportCertificate(runner, &cert, &key));
  EXPECT_EQ(cert->subject().DisplayName(), "Dock");
  // Of the two certificates above the leaf only "Intermediate" remains.
  EXPECT_EQ(cert->intermediates().size(), 1u);
  EXPECT_EQ(key->GetProviderName(), "");
  // In order of preference: RSA PKCS #1 v1.5 with SHA-256 (0x0401), then with SHA-1 (0x0201).
  EXPECT_EQ(key->GetAlgorithmPreferences(),
            (std::vector<uint16_t>{0x0401, 0x0201}));

  FakeMetricsRecorder recorder;
  struct Case {
    uint16_t algorithm;
    int error;
    size_t signature_size;  // "sig:" + DigestInfo from the fake library
  };
  // The SHA-256 DigestInfo is a 19-byte prefix plus a 32-byte digest, 51 in all; for SHA-1 it is
  // 15 + 20 = 35. A refused algorithm gives an error and no signature bytes.
  const Case kCases[] = {
      {0x0401, 0, 4 + 51},
      {0x0201, 0, 4 + 35},
      {0x0403, net::ERR_SSL_SIGNATURE_FAILED, 0},  // ECDSA
      {0x0804, net::ERR_SSL_SIGNATURE_FAILED, 0},  // RSA-PSS is refused
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.algorithm);
    base::RunLoop run_loop;
    // Starts at a value no case expects, so a callback that never delivered its error cannot pass
    // as success.
    int error = 1;
    std::vector<uint8_t> signature;
    key->Sign(c.algorithm, {'m', 's', 'g'},
              base::BindOnce(
                  [](base::OnceClosure quit, int* error_out,
                     std::vector<uint8_t>* out, int error,
                     const std::vector<uint8_t>& signature) {
                    *error_out = error;
                    *out = signature;
                    // Quits last: once the loop ends, the test reads both outputs.
                    std::move(quit).Run();
                  },
                  run_loop.QuitClosure(), &error, &signature));
    run_loop.Run();
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(signature.size(), c.signature_size);
  }
  // Four calls but two samples: the refused algorithms are not timed.
  ASSERT_EQ(recorder.samples().size(), 2u);
  EXPECT_EQ(recorder.samples()[0].name,
            "Quillo.ClientAuthCreds.SSLPrivateKeyDoSign.TimeInMs");
  EXPECT_EQ(recorder.samples()[0].max_ms, 15000);
}

// RsaSigner tells a bare digest by its length: 20 bytes get the SHA-1 prefix, 32 bytes the SHA-256
// one. Other input, such as the 33 bytes here, is signed unchanged.
TEST_F(ClientAuthCredsTest, RsaSignerPrefixesBareDigests) {
  auto signer = base::MakeRefCounted<RsaSigner>("blob");
  EXPECT_EQ(signer->Sign(std::string(20, 'd')).size(), 4u + 35u);
  EXPECT_EQ(signer->Sign(std::string(32, 'd')).size(), 4u + 51u);
  EXPECT_EQ(signer->Sign(std::string(33, 'd')), "sig:" + std::string(33, 'd'));
  // The fake library refuses an empty key blob.
  EXPECT_EQ(base::MakeRefCounted<RsaSigner>("")->Sign("x"), "");
}

// The DER DigestInfo prefixes of PKCS #1 v1.5, byte for byte.
TEST_F(ClientAuthCredsTest, RsaSignerDigestInfoPrefixes) {
  auto signer = base::MakeRefCounted<RsaSigner>("blob");
  const std::string sha1_digest(20, 'd');
  // The last prefix byte is the digest length, 0x14 = 20. The second, 0x21 = 33, counts what
  // follows it: 13 more prefix bytes and the digest.
  EXPECT_EQ(base::HexEncode(signer->Sign(sha1_digest)),
            base::HexEncode("sig:") + "3021300906052B0E03021A05000414" +
                base::HexEncode(sha1_digest));
  const std::string sha256_digest(32, 'd');
  EXPECT_EQ(base::HexEncode(signer->Sign(sha256_digest)),
            base::HexEncode("sig:") + "3031300D060960864801650304020105000420" +
                base::HexEncode(sha256_digest));
}

TEST_F(ClientAuthCredsTest, EmptyChainFailsImport) {
  // Installing succeeds although the test writes no certificate file; the failure shows up only at
  // import.
  ASSERT_TRUE(PlatformClientAuthCreds::Install());
  base::test::ScopedLogCapture log;
  base::scoped_refptr<net::X509Certificate> cert;
  base::scoped_refptr<SSLPrivateKey> key;
  EXPECT_FALSE(ClientAuthCreds::Get()->ImportCertificate(
      base::ThreadPool::CreateSequencedTaskRunner({}), &cert, &key));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "Empty certs string."));
  EXPECT_FALSE(cert);
  EXPECT_FALSE(key);
}

}  // namespace
}  // namespace ondrel
