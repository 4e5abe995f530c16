#include "tee/quillo_auth/quillo_auth.h"

#include <openssl/bytestring.h>
#include <openssl/evp.h>
#include <openssl/mem.h>
#include <openssl/nid.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/tee/tee_standin_control.h"
#include "platform/tee/test/standin_settings_dir.h"
#include "tee/test/standin_balance.h"

namespace {

using tee_standin::Call;
using tee_test::ExpectBalanced;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// SHA-256 DigestInfo of the bytes "dock", as the daemon hands it over.
std::vector<uint8_t> DigestInfoOf(const std::string& text) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
  uint8_t* prefixed = nullptr;
  size_t prefixed_length = 0;
  // Set when the call allocated the prefixed buffer, which then has to be freed once its bytes are
  // copied out.
  int allocated = 0;
  RSA_add_pkcs1_prefix(&prefixed, &prefixed_length, &allocated, NID_sha256,
                       digest, sizeof(digest));
  std::vector<uint8_t> out(prefixed, prefixed + prefixed_length);
  if (allocated) OPENSSL_free(prefixed);
  return out;
}

class QuilloAuthTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pkcs8_ = new std::vector<uint8_t>(tee_standin::GenerateRsaPkcs8(2048));
  }
  static void TearDownTestSuite() { delete pkcs8_; }

  void SetUp() override { tee_standin::Reset(); }

  // Checks the signature outside the library: hashes the text itself and verifies with the public
  // half of the suite's key, so a wrong DigestInfo, key or padding shows up as false.
  bool Verifies(const std::string& text,
                const std::vector<uint8_t>& signature) {
    CBS cbs;
    CBS_init(&cbs, pkcs8_->data(), pkcs8_->size());
    bssl::UniquePtr<EVP_PKEY> key(EVP_parse_private_key(&cbs));
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
    return RSA_verify(NID_sha256, digest, sizeof(digest), signature.data(),
                      signature.size(), EVP_PKEY_get0_RSA(key.get())) == 1;
  }

  // Built from the suite's key, so signatures made with the blob can be checked by Verifies.
  std::vector<uint8_t> blob() const {
    return tee_standin::MakeDeviceKeyBlob(*pkcs8_);
  }

  static std::vector<uint8_t>* pkcs8_;
  tee_standin::StandinSettingsDir dir_;
};

std::vector<uint8_t>* QuilloAuthTest::pkcs8_ = nullptr;

// A 2048-bit RSA key gives a 256-byte signature, so the 512-byte working buffer must have been
// trimmed. The altered text shows that Verifies can also fail.
TEST_F(QuilloAuthTest, SignatureVerifiesWithTheDeviceKey) {
  std::vector<uint8_t> signature;
  EXPECT_TRUE(SignHash(blob(), DigestInfoOf("dock"), &signature));
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_TRUE(Verifies("dock", signature));
  EXPECT_FALSE(Verifies("dock!", signature));
  ExpectBalanced();
}

// Each row scripts at most one fault and states the code, vector size and log lines that must
// follow. Failures before a session opens leave the vector alone; later ones resize it. The length
// rows straddle the 512-byte limit: 100 and 512 are accepted as reported, while 600 becomes a
// short-buffer error with length 0.
TEST_F(QuilloAuthTest, FaultScripts) {
  struct Case {
    const char* name;
    std::optional<Call> fail;
    TEEC_Result code;
    uint32_t origin;
    std::optional<uint32_t> reported_length;
    bool bad_blob;
    TEEC_Result result;
    size_t signature_size;  // 3: the vector was left untouched.
    std::vector<std::string> lines;
    bool session_opened;
  } cases[] = {
      {"unreachable TEE",
       Call::kInitializeContext,
       0xffff000e,
       2,
       {},
       false,
       0xffff000e,
       3,
       {"teec_ctx_init failed! Error: 0xffff000e"},
       false},
      {"session refused",
       Call::kOpenSession,
       0xffff3024,
       3,
       {},
       false,
       0xffff3024,
       3,
       {"teec_open_session failed! Error: 0xffff3024, origin: 0x00000003"},
       false},
      {"command fails",
       Call::kInvokeCommand,
       0xffff0006,
       4,
       {},
       false,
       0xffff0006,
       0,
       {"TEEC_InvokeCommand failed! Error: 0xffff0006, origin: 0x00000004"},
       true},
      {"unreadable key blob",
       {},
       0,
       0,
       {},
       true,
       0xffff0005,
       0,
       {"TEEC_InvokeCommand failed! Error: 0xffff0005, origin: 0x00000004"},
       true},
      {"shorter length reported", {}, 0, 0, 100, false, 0, 100, {}, true},
      {"whole buffer reported", {}, 0, 0, 512, false, 0, 512, {}, true},
      {"length beyond the buffer",
       {},
       0,
       0,
       600,
       false,
       TEEC_ERROR_SHORT_BUFFER,
       0,
       {"Signature length 600 exceeds the buffer of 512 bytes"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tee_standin::Reset();
    if (c.fail) tee_standin::FailNextCall(*c.fail, c.code, c.origin);
    if (c.reported_length) {
      // Targets command 0 and parameter 3, where the signature length travels in value a.
      tee_standin::OverrideNextReportedLength(0, 3, *c.reported_length);
    }
    // Two bytes cannot be a key blob, so this error comes from the application's own handling and
    // not from a scripted failure.
    std::vector<uint8_t> key = c.bad_blob ? std::vector<uint8_t>{1, 2} : blob();
    // A recognisable starting value: size 3 with these bytes afterwards proves that the vector was
    // not touched.
    std::vector<uint8_t> signature = {7, 7, 7};
    // Created before the call so that it catches the call's messages, and inside the loop so that
    // each row sees only its own.
    base::test::ScopedLogCapture log;
    EXPECT_EQ(SignHashCA(key, DigestInfoOf("dock"), &signature), c.result);
    EXPECT_EQ(signature.size(), c.signature_size);
    if (c.signature_size == 3) {
      EXPECT_THAT(signature, ElementsAre(7, 7, 7));
    }
    // Compares the whole list, so a row without lines also proves that success logs nothing.
    EXPECT_THAT(log.messages(), ElementsAreArray(c.lines));
    for (const auto& line : log.records()) {
      EXPECT_EQ(line.severity, logging::LOGGING_ERROR);
    }
    // Looks for a successful open in the call log, which tells a refused session from one that
    // opened and failed later.
    bool opened = false;
    for (const tee_standin::CallRecord& record : tee_standin::CallLog()) {
      if (record.call == Call::kOpenSession && record.result == 0) {
        opened = true;
      }
    }
    EXPECT_EQ(opened, c.session_opened);
    ExpectBalanced();
  }
}

// Two lines are expected, innermost first: the command logs its code and origin, then SignHash
// logs the code it turned into false.
TEST_F(QuilloAuthTest, SignHashTurnsFailureIntoFalse) {
  tee_standin::FailNextCall(Call::kInvokeCommand, 0xffff0006, 4);
  std::vector<uint8_t> signature;
  base::test::ScopedLogCapture log;
  EXPECT_FALSE(SignHash(blob(), DigestInfoOf("dock"), &signature));
  EXPECT_THAT(signature, IsEmpty());
  EXPECT_THAT(log.messages(),
              ElementsAre("TEEC_InvokeCommand failed! Error: 0xffff0006, "
                          "origin: 0x00000004",
                          "SignHash failed with TEE error: 0xffff0006"));
}

TEST_F(QuilloAuthTest, CommandCarriesTheBuffersAsOffered) {
  std::vector<uint8_t> key = blob();
  std::vector<uint8_t> signature;
  ASSERT_TRUE(SignHash(key, DigestInfoOf("dock"), &signature));
  std::vector<tee_standin::CallRecord> log = tee_standin::CallLog();
  // One signing makes five calls: initialise, open, invoke, close and finalise. The invoke is
  // therefore at index 2.
  ASSERT_EQ(log.size(), 5u);
  const tee_standin::CallRecord& invoke = log[2];
  EXPECT_EQ(invoke.call, Call::kInvokeCommand);
  EXPECT_EQ(invoke.command, 0u);
  // Four bits per parameter, lowest first: 5 and 5 for the two inputs, 6 for the output buffer, 2
  // for the output value.
  EXPECT_EQ(invoke.param_types, 0x2655u);
  EXPECT_EQ(invoke.offered_sizes[0], key.size());
  // The SHA-256 DigestInfo is a 19-byte prefix plus the 32-byte digest.
  EXPECT_EQ(invoke.offered_sizes[1], 51u);
  EXPECT_EQ(invoke.offered_sizes[2], 512u);
}

// Uses the exports as an outside caller would, doing the context and session steps by hand in the
// order that SignHashCA follows.
TEST_F(QuilloAuthTest, LowLevelCallsSignOnACallersSession) {
  ASSERT_EQ(teec_ctx_init(), TEEC_SUCCESS);
  TEEC_Session session = {};
  uint32_t origin = 0;
  TEEC_UUID uuid = tee_standin::kSigningAppUuid;
  ASSERT_EQ(teec_open_session(&session, &uuid, nullptr, &origin), TEEC_SUCCESS);
  std::vector<uint8_t> key = blob();
  std::vector<uint8_t> data = DigestInfoOf("dock");
  std::vector<uint8_t> signature(512);
  uint32_t length = 0;
  // The first pass checks that a null length pointer is accepted, the second that the length is
  // delivered; both reuse one session.
  for (uint32_t* length_out : {static_cast<uint32_t*>(nullptr), &length}) {
    EXPECT_EQ(quillo_auth_sign_hash_ca(
                  &session, key.data(), key.size(), data.data(), data.size(),
                  signature.data(), signature.size(), length_out),
              TEEC_SUCCESS);
  }
  EXPECT_EQ(length, 256u);
  TEEC_CloseSession(&session);
  teec_ctx_deinit();
  ExpectBalanced();
}

TEST_F(QuilloAuthTest, ConcurrentSigningCallsDoNotOverlap) {
  tee_standin::SetLatency(std::chrono::milliseconds(20));
  std::vector<uint8_t> key = blob();
  std::vector<uint8_t> data = DigestInfoOf("dock");
  bool ok[2] = {};
  std::vector<uint8_t> signatures[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    // Each thread writes only its own slots of ok and signatures, and the results are read after
    // both joins, so the test needs no lock.
    threads[i] =
        std::thread([&, i] { ok[i] = SignHash(key, data, &signatures[i]); });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
  EXPECT_EQ(tee_standin::GetCounters().max_calls_in_flight, 1);
  ExpectBalanced();
}

// Covers the sign bit, zero padding and lower-case letters; the last row is a TEE error code
// passed as a negative int.
TEST(ToHexStrTest, EightLowerCaseDigits) {
  struct Case {
    int value;
    const char* text;
  } cases[] = {
      {-1, "0xffffffff"},
      {10, "0x0000000a"},
      {0, "0x00000000"},
      {static_cast<int>(0xffff0006), "0xffff0006"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToHexStr(c.value), c.text);
}

}  // namespace
