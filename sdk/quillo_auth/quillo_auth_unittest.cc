#include "sdk/quillo_auth/quillo_auth.h"

#include <dlfcn.h>
#include <openssl/bytestring.h>
#include <openssl/evp.h>
#include <openssl/nid.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "platform/tee/tee_standin_control.h"
#include "platform/tee/test/standin_settings_dir.h"

namespace ondrel {
namespace {

class QuilloAuthTest : public testing::Test {
 protected:
  // Drops a binding or cached signatures left by earlier code in the same process, which would
  // hide the library chosen by this test.
  void SetUp() override { QuilloAuth::ResetForTesting(); }
  void TearDown() override { QuilloAuth::ResetForTesting(); }

  void UseLibrary(const char* path) {
    // The switch is read only while binding, so it has no effect once a library is bound.
    command_line_.GetProcessCommandLine()->AppendSwitchASCII(
        kQuilloAuthPathOverrideSwitch, path);
  }

  // Restores the process command line afterwards, so the override does not reach the next test.
  base::test::ScopedCommandLine command_line_;
};

// Calls made by the fake library since it was loaded.
int FakeSignCalls() {
  // RTLD_NOLOAD returns a handle only if the library is already loaded, so counting never loads
  // it; -1 means it is not loaded.
  void* handle = dlopen(FAKE_AUTH_SIGN_HASH_PATH, RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return -1;
  int calls = *static_cast<int*>(dlsym(handle, "fake_auth_sign_calls"));
  // Balances the dlopen above, which took a reference of its own; otherwise ResetForTesting could
  // not unload the library.
  dlclose(handle);
  return calls;
}

TEST_F(QuilloAuthTest, LibraryWithoutSignHashIsNotBoundAndIsRetried) {
  UseLibrary(FAKE_AUTH_NO_SIGN_HASH_PATH);
  base::test::ScopedLogCapture log;
  // A preset value tells "not written" apart from "cleared": a failed binding must leave it as it
  // is.
  std::string signature = "untouched";
  EXPECT_FALSE(QuilloAuth::SignHash("key", "data", &signature));
  EXPECT_EQ(signature, "untouched");
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "QuilloAuth: common module initialization failed."));
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_ERROR, "SignHash: EnsureInitialized failed."));
  // Closed again after the failed binding.
  EXPECT_EQ(dlopen(FAKE_AUTH_NO_SIGN_HASH_PATH, RTLD_LAZY | RTLD_NOLOAD),
            nullptr);
  log.Clear();
  // The same log line appearing after Clear proves that the failure was not remembered and binding
  // was tried again.
  EXPECT_FALSE(QuilloAuth::EnsureInitialized());
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           std::string("QuilloAuth: init with override library: ") +
                               FAKE_AUTH_NO_SIGN_HASH_PATH));
}

TEST_F(QuilloAuthTest, PartialModelModuleStillSigns) {
  UseLibrary(FAKE_AUTH_SIGN_HASH_PATH);
  base::test::ScopedLogCapture log;
  // Succeeds although the model-based symbols are missing, since SignHash alone decides the
  // result.
  ASSERT_TRUE(QuilloAuth::EnsureInitialized());
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "QuilloAuth: model-based module not available."));
  std::string signature;
  EXPECT_TRUE(QuilloAuth::SignHash("key", "data", &signature));
  EXPECT_EQ(signature, "sig:data");
  // The library's failure gives false and an empty signature.
  EXPECT_FALSE(QuilloAuth::SignHash("", "data", &signature));
  // The earlier "sig:data" must be gone, so that a caller cannot take it for the new result.
  EXPECT_EQ(signature, "");
}

TEST_F(QuilloAuthTest, SignatureCache) {
  UseLibrary(FAKE_AUTH_SIGN_HASH_PATH);
  ASSERT_TRUE(QuilloAuth::EnsureInitialized());
  std::string signature;
  auto sign = [&](const std::string& key, const std::string& data) {
    EXPECT_TRUE(QuilloAuth::SignHash(key, data, &signature));
    EXPECT_EQ(signature, "sig:" + data);
  };
  // Counts are compared with this start value, so calls made before it do not matter.
  const int start = FakeSignCalls();
  sign("A", "x");
  sign("A", "x");
  // The second request was answered from the cache.
  EXPECT_EQ(FakeSignCalls() - start, 1);

  // Eleven distinct inputs evict the first; the second stays.
  for (int i = 1; i < 11; ++i) sign("A", "x" + std::to_string(i));
  EXPECT_EQ(FakeSignCalls() - start, 11);
  // With ten places, x1 to x10 remain after "x" is evicted, so this adds no call and the count
  // stays at 11.
  sign("A", "x1");
  EXPECT_EQ(FakeSignCalls() - start, 11);
  // Evicted above, so the library is called a twelfth time.
  sign("A", "x");
  EXPECT_EQ(FakeSignCalls() - start, 12);

  // A key change empties the cache.
  sign("B", "x");
  // Signed under "A" before, but the switch to "B" discarded it. Both lines miss, which takes the
  // count from 12 to 14.
  sign("A", "x");
  EXPECT_EQ(FakeSignCalls() - start, 14);
}

// Makes a fresh 2048-bit key for each test and wraps it as a device key blob. The plain key stays
// in |pkcs8_| so that signatures can be checked outside the TEE.
class QuilloAuthTeeTest : public QuilloAuthTest {
 protected:
  void SetUp() override {
    // The base class has to unbind first, so that the library set below is the one that gets
    // loaded.
    QuilloAuthTest::SetUp();
    tee_standin::Reset();
    UseLibrary(QUILLO_AUTH_LIBRARY_PATH);
    pkcs8_ = tee_standin::GenerateRsaPkcs8(2048);
    const std::vector<uint8_t> blob = tee_standin::MakeDeviceKeyBlob(pkcs8_);
    blob_.assign(blob.begin(), blob.end());
  }

  // SHA-256 DigestInfo of |text|, as the signer hands it over.
  static std::string DigestInfoOf(const std::string& text) {
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
    static const uint8_t kPrefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                      0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                      0x01, 0x05, 0x00, 0x04, 0x20};
    // 19 prefix bytes and a 32-byte digest make 51 bytes.
    return std::string(std::begin(kPrefix), std::end(kPrefix)) +
           std::string(std::begin(digest), std::end(digest));
  }

  // RSA_verify takes the bare digest and rebuilds the prefix from NID_sha256, so success also
  // shows that the signed prefix was right.
  bool Verifies(const std::string& text, const std::string& signature) {
    CBS cbs;
    CBS_init(&cbs, pkcs8_.data(), pkcs8_.size());
    bssl::UniquePtr<EVP_PKEY> key(EVP_parse_private_key(&cbs));
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
    return RSA_verify(NID_sha256, digest, sizeof(digest),
                      reinterpret_cast<const uint8_t*>(signature.data()),
                      signature.size(), EVP_PKEY_get0_RSA(key.get())) == 1;
  }

  tee_standin::StandinSettingsDir dir_;
  std::vector<uint8_t> pkcs8_;
  std::string blob_;
};

TEST_F(QuilloAuthTeeTest, SignsThroughTheTee) {
  std::string signature;
  ASSERT_TRUE(QuilloAuth::SignHash(blob_, DigestInfoOf("dock"), &signature));
  // A signature is as long as the modulus: 2048 bits are 256 bytes.
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_TRUE(Verifies("dock", signature));
}

TEST_F(QuilloAuthTeeTest, ConcurrentSignersNeverOverlapInTheTee) {
  // Slows each TEE call, so that two unserialised threads would very likely meet inside it.
  tee_standin::SetLatency(std::chrono::milliseconds(2));
  auto sign_many = [this](const std::string& prefix) {
    for (int i = 0; i < 3; ++i) {
      std::string signature;
      // The texts a0 to a2 and b0 to b2 all differ, so no request is answered from the cache and
      // all six reach the TEE.
      const std::string text = prefix + std::to_string(i);
      EXPECT_TRUE(QuilloAuth::SignHash(blob_, DigestInfoOf(text), &signature));
      EXPECT_TRUE(Verifies(text, signature));
    }
  };
  std::thread first(sign_many, "a");
  std::thread second(sign_many, "b");
  // Both threads must finish before the counters are read and the fixture goes away.
  first.join();
  second.join();
  EXPECT_EQ(tee_standin::GetCounters().max_calls_in_flight, 1);
}

}  // namespace
}  // namespace ondrel
