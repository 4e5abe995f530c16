#include "tee/tamsel_auth/tamsel_auth.h"

#include <openssl/bytestring.h>
#include <openssl/ec.h>
#include <openssl/ec_key.h>
#include <openssl/ecdh.h>
#include <openssl/ecdsa.h>
#include <openssl/nid.h>
#include <openssl/sha.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/tee/tee_standin_control.h"
#include "platform/tee/test/standin_settings_dir.h"
#include "tee/test/standin_balance.h"

namespace {

using tee_standin::Call;
using tee_test::ExpectBalanced;
using Bytes = std::vector<uint8_t>;

// The group is created on the first call and kept for the life of the process, so keys and points
// can share the pointer and nobody frees it.
const EC_GROUP* P256() {
  static const EC_GROUP* group =
      EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  return group;
}

Bytes Sha256(const std::string& text) {
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
         digest.data());
  return digest;
}

// Decoding rejects bytes that are not a point on the curve, and the function then returns null, so
// a null result means the library exported a malformed point.
bssl::UniquePtr<EC_KEY> PublicKey(const Bytes& point) {
  bssl::UniquePtr<EC_KEY> key(EC_KEY_new());
  EC_KEY_set_group(key.get(), P256());
  bssl::UniquePtr<EC_POINT> ec_point(EC_POINT_new(P256()));
  if (!EC_POINT_oct2point(P256(), ec_point.get(), point.data(), point.size(),
                          nullptr) ||
      !EC_KEY_set_public_key(key.get(), ec_point.get())) {
    return nullptr;
  }
  return key;
}

// The CBS only views the blob, so the blob must outlive the parse but not the returned key.
// Passing the group fixes the curve: a blob that names another one gives null.
bssl::UniquePtr<EC_KEY> PrivateKey(const Bytes& blob) {
  CBS cbs;
  CBS_init(&cbs, blob.data(), blob.size());
  return bssl::UniquePtr<EC_KEY>(EC_KEY_parse_private_key(&cbs, P256()));
}

class TamselAuthTest : public testing::Test {
 protected:
  void SetUp() override { tee_standin::Reset(); }

  struct KeyPair {
    Bytes blob;
    Bytes point;
  };

  // A failure is recorded with EXPECT_TRUE because ASSERT_TRUE needs a function returning void.
  // The test then goes on with whatever the pair holds.
  KeyPair Generate() {
    KeyPair pair;
    EXPECT_TRUE(GenerateEccP256Key(&pair.blob, &pair.point));
    return pair;
  }

  // Constructed with the fixture, before SetUp runs, so the directory object exists when Reset is
  // called and lives until the test is over.
  tee_standin::StandinSettingsDir dir_;
};

TEST_F(TamselAuthTest, GeneratedKeySignsVerifiably) {
  KeyPair pair = Generate();
  EXPECT_EQ(pair.point.size(), 65u);
  ASSERT_TRUE(PrivateKey(pair.blob));
  Bytes hash = Sha256("pairing");
  Bytes signature;
  ASSERT_TRUE(SignHashEcdsa(pair.blob, hash, &signature));
  // A DER signature for P-256 has no fixed length. Its upper bound is 2 header bytes plus two
  // integers of at most 2 + 33 bytes each, which makes 72.
  EXPECT_LE(signature.size(), 72u);
  bssl::UniquePtr<EC_KEY> public_key = PublicKey(pair.point);
  ASSERT_TRUE(public_key);
  EXPECT_EQ(ECDSA_verify(0, hash.data(), hash.size(), signature.data(),
                         signature.size(), public_key.get()),
            1);
  // A second digest must fail against the same signature and key, which shows that the check above
  // really depends on the hash.
  Bytes other = Sha256("other");
  EXPECT_NE(ECDSA_verify(0, other.data(), other.size(), signature.data(),
                         signature.size(), public_key.get()),
            1);
  ExpectBalanced();
}

TEST_F(TamselAuthTest, EcdhSecretsAgree) {
  KeyPair a = Generate();
  KeyPair b = Generate();
  Bytes ab;
  Bytes ba;
  ASSERT_TRUE(GetEcdhSecret(a.blob, b.point, &ab));
  ASSERT_TRUE(GetEcdhSecret(b.blob, a.point, &ba));
  EXPECT_EQ(ab.size(), 32u);
  EXPECT_EQ(ab, ba);

  // The same secret as BoringSSL computes it.
  bssl::UniquePtr<EC_KEY> a_key = PrivateKey(a.blob);
  bssl::UniquePtr<EC_KEY> b_public = PublicKey(b.point);
  // Without a key derivation function ECDH_compute_key writes the bare x coordinate, 32 bytes on
  // P-256, and returns the number of bytes written. Equality therefore also shows that the library
  // adds no hashing of its own.
  Bytes expected(32);
  ASSERT_EQ(ECDH_compute_key(expected.data(), expected.size(),
                             EC_KEY_get0_public_key(b_public.get()),
                             a_key.get(), nullptr),
            32);
  EXPECT_EQ(ab, expected);
  ExpectBalanced();
}

TEST_F(TamselAuthTest, PairingCodeAndMmkAreStableForTheirInputs) {
  Bytes code1;
  Bytes code2;
  ASSERT_TRUE(GetPairingCode({1, 2, 3}, &code1));
  ASSERT_TRUE(GetPairingCode({1, 2, 3}, &code2));
  EXPECT_EQ(code1.size(), 6u);
  EXPECT_EQ(code1, code2);
  // The code is ASCII text, not numeric values: the digit zero arrives as the character '0'.
  for (uint8_t digit : code1) EXPECT_TRUE(digit >= '0' && digit <= '9');

  Bytes mmk1;
  Bytes mmk2;
  Bytes mmk3;
  ASSERT_TRUE(GetMmk({1, 2}, {3}, &mmk1));
  ASSERT_TRUE(GetMmk({1, 2}, {3}, &mmk2));
  // Joined together, both splits give the bytes 1, 2, 3. The keys must still differ, so the
  // boundary between the two inputs has to count in the derivation.
  ASSERT_TRUE(GetMmk({1}, {2, 3}, &mmk3));
  EXPECT_EQ(mmk1.size(), 32u);
  EXPECT_EQ(mmk1, mmk2);
  EXPECT_NE(mmk1, mmk3);
  ExpectBalanced();
}

// The enumerators' order matters: Run uses their values as indexes into kLengthParam, so a new
// operation needs its row at the same position.
enum class Op { kSign, kPairingCode, kGenerate, kMmk, kEcdh };

// A default Fault changes nothing. Setting call makes the next call of that kind fail with code
// and origin, and setting reported_length leaves the call alone but falsifies the output length it
// reports.
struct Fault {
  std::optional<Call> call;
  TEEC_Result code = 0;
  uint32_t origin = 0;
  std::optional<uint32_t> reported_length;
};

struct Outcome {
  TEEC_Result result;
  std::string printed;
  std::vector<size_t> sizes;  // Output sizes; 3 means untouched.
};

class TamselAuthFaultTest : public TamselAuthTest {
 protected:
  // Runs one operation under one fault and collects all that a caller could observe. Key
  // generation comes before the Reset, so it neither uses up the scripted fault nor leaves its own
  // calls in the state being checked.
  Outcome Run(Op op, const Fault& fault) {
    KeyPair pair;
    if (op == Op::kSign || op == Op::kEcdh) pair = Generate();
    tee_standin::Reset();
    if (fault.call) {
      tee_standin::FailNextCall(*fault.call, fault.code, fault.origin);
    }
    // Three bytes is a size none of the operations' own buffers has, so an output still at 3 shows
    // that the call failed before it resized the vector.
    Bytes out1(3, 0xee);
    Bytes out2(3, 0xee);
    if (fault.reported_length) {
      // Each row gives the command number and the index of the parameter whose length is
      // falsified. For example kGenerate has value 2, so it picks the third row, {2, 1}: command
      // 2, parameter 1.
      static const std::pair<uint32_t, int> kLengthParam[] = {
          {0, 3}, {1, 2}, {2, 1}, {3, 3}, {4, 3}};
      auto [command, param] = kLengthParam[static_cast<int>(op)];
      tee_standin::OverrideNextReportedLength(command, param,
                                              *fault.reported_length);
    }
    // Capture starts after the setup, so only text from the operation under test can reach the
    // comparison.
    testing::internal::CaptureStdout();
    TEEC_Result result = 0;
    switch (op) {
      case Op::kSign:
        result = SignHashEcdsaCA(pair.blob, Sha256("x"), &out1);
        break;
      case Op::kPairingCode:
        result = GetPairingCodeCA({9}, &out1);
        break;
      case Op::kGenerate:
        result = GenerateEccP256KeyCA(&out1, &out2);
        break;
      case Op::kMmk:
        result = GetMmkCA({1}, {2}, &out1);
        break;
      case Op::kEcdh:
        result = GetEcdhSecretCA(pair.blob, pair.point, &out1);
        break;
    }
    // Braced initializers are evaluated from left to right, and the capture ends here, before any
    // expectation can print a message of its own.
    Outcome outcome{
        result, testing::internal::GetCapturedStdout(), {out1.size()}};
    if (op == Op::kGenerate) outcome.sizes.push_back(out2.size());
    return outcome;
  }
};

TEST_F(TamselAuthFaultTest, FaultScripts) {
  const Fault kNone;
  // The origin 2 never shows up in the expected texts, because TEEC_InitializeContext returns a
  // code only. The open and invoke faults do print theirs, as in "ffff3024 3".
  const Fault kInit{Call::kInitializeContext, 0xffff000e, 2};
  const Fault kOpen{Call::kOpenSession, 0xffff3024, 3};
  const Fault kInvoke{Call::kInvokeCommand, 0xffff3024, 3};
  // The expected sizes tell how far a call got: 3 means it failed before the output was sized.
  // After a failed command the signature, MMK and ECDH outputs keep their full buffers of 139, 32
  // and 66 bytes, while the code and key outputs are emptied. A reported length within the buffer
  // trims the vector, 10 giving 10. One beyond it, such as 140 for 139, turns a successful command
  // into TEEC_ERROR_SHORT_BUFFER.
  struct Case {
    const char* name;
    Op op;
    Fault fault;
    TEEC_Result result;
    std::string printed;
    std::vector<size_t> sizes;
  } cases[] = {
      {"sign ok", Op::kSign, kNone, 0, "", {}},
      {"sign init",
       Op::kSign,
       kInit,
       0xffff000e,
       "teec_ctx_init failed! ffff000e\n",
       {3}},
      {"sign open",
       Op::kSign,
       kOpen,
       0xffff3024,
       "teec_open_session failed! ffff3024 3\n",
       {3}},
      {"sign command",
       Op::kSign,
       kInvoke,
       0xffff3024,
       "TEEC_InvokeCommand failed! ffff3024 3\n",
       {139}},
      {"sign short length", Op::kSign, {.reported_length = 10}, 0, "", {10}},
      {"sign long length",
       Op::kSign,
       {.reported_length = 140},
       TEEC_ERROR_SHORT_BUFFER,
       "tamsel_auth_sign_hash_ecdsa_ca: reported length 140 exceeds buffer "
       "of 139 bytes\n",
       {139}},
      {"code init", Op::kPairingCode, kInit, 0xffff000e, "", {3}},
      {"code open",
       Op::kPairingCode,
       kOpen,
       0xffff3024,
       "teec_open_session failed! ffff3024 3\n",
       {3}},
      {"code command",
       Op::kPairingCode,
       kInvoke,
       0xffff3024,
       "TEEC_InvokeCommand failed! ffff3024 3\n",
       {0}},
      {"code short length",
       Op::kPairingCode,
       {.reported_length = 4},
       0,
       "",
       {4}},
      {"code long length",
       Op::kPairingCode,
       {.reported_length = 9},
       TEEC_ERROR_SHORT_BUFFER,
       "tamsel_auth_get_pairing_code_ca: reported length 9 exceeds buffer "
       "of 8 bytes\n",
       {0}},
      {"generate init", Op::kGenerate, kInit, 0xffff000e, "", {3, 3}},
      {"generate command",
       Op::kGenerate,
       kInvoke,
       0xffff3024,
       "TEEC_InvokeCommand failed! ffff3024 3\n",
       {0, 0}},
      {"generate long length",
       Op::kGenerate,
       {.reported_length = 1001},
       TEEC_ERROR_SHORT_BUFFER,
       "tamsel_auth_generate_ecc_p256_key_ca: reported length 1001 exceeds "
       "buffer of 1000 bytes\n",
       {0, 0}},
      {"mmk init",
       Op::kMmk,
       kInit,
       0xffff000e,
       "teec_ctx_init failed! ffff000e\n",
       {3}},
      {"mmk command",
       Op::kMmk,
       kInvoke,
       0xffff3024,
       "TEEC_InvokeCommand failed! ffff3024 3\n",
       {32}},
      {"mmk long length",
       Op::kMmk,
       {.reported_length = 33},
       TEEC_ERROR_SHORT_BUFFER,
       "tamsel_auth_get_mmk_ca: reported length 33 exceeds buffer of 32 "
       "bytes\n",
       {32}},
      {"ecdh open",
       Op::kEcdh,
       kOpen,
       0xffff3024,
       "teec_open_session failed! ffff3024 3\n",
       {3}},
      {"ecdh command",
       Op::kEcdh,
       kInvoke,
       0xffff3024,
       "TEEC_InvokeCommand failed! ffff3024 3\n",
       {66}},
      {"ecdh short length", Op::kEcdh, {.reported_length = 16}, 0, "", {16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome = Run(c.op, c.fault);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.printed, c.printed);
    // An empty list means the size is not checked. The plain signing case needs this because the
    // length of a DER signature varies from run to run.
    if (!c.sizes.empty()) {
      EXPECT_EQ(outcome.sizes, c.sizes);
    }
    ExpectBalanced();
  }
}

TEST_F(TamselAuthTest, NullOutputsAreRefusedBeforeTheTee) {
  struct Case {
    std::function<TEEC_Result()> call;
    const char* printed;
  } cases[] = {
      {[] { return SignHashEcdsaCA({1}, {2}, nullptr); },
       "SignHashEcdsaCA: null signature \n"},
      {[] { return GetPairingCodeCA({1}, nullptr); },
       "GetPairingCodeCA: null pairing_code \n"},
      {[] { return GenerateEccP256KeyCA(nullptr, nullptr); },
       "GenerateEccP256KeyCA: null private key buffer\n"},
      {[] {
         // A valid first pointer is needed to get past the private key check and reach the one for
         // the public key.
         Bytes blob;
         return GenerateEccP256KeyCA(&blob, nullptr);
       },
       "GenerateEccP256KeyCA: null public key buffer\n"},
      {[] { return GetMmkCA({1}, {2}, nullptr); }, "GetMmkCA: null mmk \n"},
      {[] { return GetEcdhSecretCA({1}, {2}, nullptr); },
       "GetEcdhSecretCA: null secret\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.call(), TEEC_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
  // The log is not cleared inside the loop, so this single check covers all the cases above: none
  // of them made a call to the TEE.
  EXPECT_TRUE(tee_standin::CallLog().empty());
  EXPECT_FALSE(SignHashEcdsa({1}, {2}, nullptr));
}

// An empty vector gets the same message as a null pointer. The refusal happens after the setup, so
// the test looks for the absence of the command itself and not for an empty log, and then checks
// that the early return still cleaned up.
TEST_F(TamselAuthTest, EmptyInputIsRefusedInsideTheSession) {
  Bytes mmk;
  testing::internal::CaptureStdout();
  EXPECT_EQ(GetMmkCA({}, {2}, &mmk), TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tamsel_auth_get_mmk_ca: null parameter \n");
  for (const tee_standin::CallRecord& record : tee_standin::CallLog()) {
    EXPECT_NE(record.call, Call::kInvokeCommand);
  }
  ExpectBalanced();
}

// Calls the lower-level functions directly, so the test has to do what the CA functions otherwise
// do: context first, then session, and the reverse at the end.
TEST_F(TamselAuthTest, WrappersRefuseOnlyTheirRequiredPointers) {
  ASSERT_EQ(teec_ctx_init(), TEEC_SUCCESS);
  TEEC_Session session = {};
  uint32_t origin = 0;
  TEEC_UUID uuid = tee_standin::kPairingAppUuid;
  ASSERT_EQ(teec_open_session(&session, &uuid, nullptr, &origin), TEEC_SUCCESS);
  KeyPair pair;
  {
    pair.blob.resize(1000);
    pair.point.resize(65);
    uint32_t blob_length = 0;
    uint32_t point_length = 0;
    ASSERT_EQ(tamsel_auth_generate_ecc_p256_key_ca(
                  &session, pair.blob.data(), 1000, &blob_length,
                  pair.point.data(), 65, &point_length),
              TEEC_SUCCESS);
    // The buffer was offered at 1000 bytes, but signing takes the blob's size as its length, so it
    // must first shrink to the length reported.
    pair.blob.resize(blob_length);
    EXPECT_EQ(point_length, 65u);
  }
  Bytes hash = Sha256("x");
  Bytes signature(139);
  // A null length pointer is accepted when signing, whereas the MMK call below refuses one with
  // TEEC_ERROR_BAD_PARAMETERS.
  EXPECT_EQ(tamsel_auth_sign_hash_ecdsa_ca(
                &session, pair.blob.data(), pair.blob.size(), hash.data(),
                hash.size(), signature.data(), signature.size(), nullptr),
            TEEC_SUCCESS);
  Bytes mmk(32);
  testing::internal::CaptureStdout();
  EXPECT_EQ(
      tamsel_auth_get_mmk_ca(&session, hash.data(), hash.size(), hash.data(),
                             hash.size(), mmk.data(), mmk.size(), nullptr),
      TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "tamsel_auth_get_mmk_ca: null parameter \n");
  TEEC_CloseSession(&session);
  teec_ctx_deinit();
  ExpectBalanced();
}

TEST_F(TamselAuthTest, ConcurrentCallsRunOneAfterTheOther) {
  // The delay keeps each call busy long enough for the two threads to overlap if nothing held one
  // of them back.
  tee_standin::SetLatency(std::chrono::milliseconds(20));
  bool ok[2] = {};
  Bytes mmk[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value because the loop changes it while the thread runs. Each
    // thread writes only its own slots, and the joins below come before any read.
    threads[i] =
        std::thread([&, i] { ok[i] = GetMmkCA({1}, {2}, &mmk[i]) == 0; });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(ok[0] && ok[1]);
  EXPECT_EQ(mmk[0], mmk[1]);
  // Equal results alone would not prove the calls took turns; a peak of one call in flight does.
  EXPECT_EQ(tee_standin::GetCounters().max_calls_in_flight, 1);
  ExpectBalanced();
}

}  // namespace
