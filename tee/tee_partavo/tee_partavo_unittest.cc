#include "tee/tee_partavo/tee_partavo.h"

#include <openssl/aes.h>
#include <openssl/digest.h>
#include <openssl/hmac.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/tee/tee_client_api.h"
#include "platform/tee/tee_standin_control.h"
#include "platform/tee/test/standin_settings_dir.h"
#include "tee/test/standin_balance.h"

namespace {

using tee_standin::Call;
using tee_test::ExpectBalanced;
using Bytes = std::vector<uint8_t>;

class TeePartavoTest : public testing::Test {
 protected:
  void SetUp() override { tee_standin::Reset(); }

  Bytes CbcWithBoringSsl(const Bytes& key, const Bytes& iv, const Bytes& in,
                         bool encrypt) {
    AES_KEY aes;
    if (encrypt) {
      AES_set_encrypt_key(key.data(), key.size() * 8, &aes);
    } else {
      AES_set_decrypt_key(key.data(), key.size() * 8, &aes);
    }
    // AES_cbc_encrypt writes the chaining block back into its IV argument, so it gets a copy and
    // the caller's iv stays usable for the next call.
    Bytes ivec = iv;
    Bytes out(in.size());
    AES_cbc_encrypt(in.data(), out.data(), in.size(), &aes, ivec.data(),
                    encrypt ? AES_ENCRYPT : AES_DECRYPT);
    return out;
  }

  // Key wrapping adds 8 bytes, so the result is 8 bytes shorter than the input, which must hold at
  // least those 8. When the integrity check fails the result is empty, and a comparison with the
  // expected key then fails too.
  Bytes UnwrapWithBoringSsl(const Bytes& key, const Bytes& wrapped) {
    AES_KEY aes;
    AES_set_decrypt_key(key.data(), key.size() * 8, &aes);
    Bytes out(wrapped.size() - 8);
    // The null IV selects the standard initial value. AES_unwrap_key returns the output length, or
    // -1 on failure.
    if (AES_unwrap_key(&aes, nullptr, out.data(), wrapped.data(),
                       wrapped.size()) != static_cast<int>(out.size())) {
      return {};
    }
    return out;
  }

  tee_standin::StandinSettingsDir dir_{"PV-ESN-0007"};
};

TEST_F(TeePartavoTest, CbcMatchesAesAndDecryptsWhatItEncrypts) {
  ASSERT_EQ(pv_init(), 0u);
  Bytes iv = tee_standin::RandomBytes(16);
  // 48 bytes are three AES blocks, so chaining from block to block is covered as well as the IV.
  Bytes plain = tee_standin::RandomBytes(48);
  Bytes cipher(48);
  ASSERT_EQ(pv_aes_cbc_encrypt(iv.data(), 16, plain.data(), plain.size(),
                               cipher.data(), cipher.size()),
            0u);
  EXPECT_EQ(cipher, CbcWithBoringSsl(dir_.cbc_key(), iv, plain, true));
  Bytes back(48);
  // The same iv buffer goes into both directions, so this relies on the encrypt call leaving it
  // unchanged.
  ASSERT_EQ(pv_aes_cbc_decrypt(iv.data(), 16, cipher.data(), cipher.size(),
                               back.data(), back.size()),
            0u);
  EXPECT_EQ(back, plain);
  pv_exit();
  ExpectBalanced();
}

TEST_F(TeePartavoTest, HmacMatchesAndReportsItsLength) {
  ASSERT_EQ(pv_init(), 0u);
  Bytes input = {'d', 'o', 'c', 'k'};
  Bytes mac(32);
  // Goes in as the capacity of the buffer and comes back as the length of the MAC.
  size_t size = mac.size();
  ASSERT_EQ(pv_hmac_sha256(input.data(), input.size(), mac.data(), &size), 0u);
  EXPECT_EQ(size, 32u);
  Bytes expected(32);
  unsigned int length = 0;
  HMAC(EVP_sha256(), dir_.hmac_key().data(), dir_.hmac_key().size(),
       input.data(), input.size(), expected.data(), &length);
  EXPECT_EQ(mac, expected);
  pv_exit();
}

TEST_F(TeePartavoTest, WrappedKeyUnwraps) {
  ASSERT_EQ(pv_init(), 0u);
  Bytes key = tee_standin::RandomBytes(32);
  // A 32-byte key plus 8 bytes of wrapping overhead.
  Bytes wrapped(40);
  ASSERT_EQ(pv_aes_kwrap_encrypt(key.data(), key.size(), wrapped.data(),
                                 wrapped.size()),
            0u);
  EXPECT_EQ(UnwrapWithBoringSsl(dir_.wrap_key(), wrapped), key);
  Bytes unwrapped(32);
  ASSERT_EQ(pv_aes_kwrap_decrypt(wrapped.data(), wrapped.size(),
                                 unwrapped.data(), unwrapped.size()),
            0u);
  EXPECT_EQ(unwrapped, key);

  std::vector<tee_standin::CallRecord> log = tee_standin::CallLog();
  // Index 2 is the first command only while pv_init leaves two records ahead of it. The assertion
  // stops the test before a short log is indexed out of range.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2].command, 19u);
  EXPECT_EQ(log[2].offered_sizes[0], 32u);
  EXPECT_EQ(log[2].offered_sizes[1], 40u);
  pv_exit();
}

TEST_F(TeePartavoTest, RawKeyReplacesTheDeviceKeyInItsSession) {
  ASSERT_EQ(pv_init(), 0u);
  Bytes raw = tee_standin::RandomBytes(16);
  ASSERT_EQ(pv_crypt_set_raw_key(PV_RAW_KEY_AES_KWRAP, raw.data(), raw.size()),
            0u);
  Bytes key = tee_standin::RandomBytes(16);
  Bytes wrapped(24);
  ASSERT_EQ(pv_aes_kwrap_encrypt(key.data(), key.size(), wrapped.data(),
                                 wrapped.size()),
            0u);
  EXPECT_EQ(UnwrapWithBoringSsl(raw, wrapped), key);
  pv_exit();

  std::vector<tee_standin::CallRecord> log = tee_standin::CallLog();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[2].command, 22u);
  // Four bits per parameter, lowest first: parameter 0 has type 1 and parameter 1 has type 5. That
  // agrees with the value pair at index 0 and the 16-byte buffer at index 1 checked below.
  EXPECT_EQ(log[2].param_types, 0x0051u);
  EXPECT_EQ(log[2].values[0].a, 2u);
  EXPECT_EQ(log[2].values[0].b, 0u);
  EXPECT_EQ(log[2].offered_sizes[1], 16u);
  // The raw key belongs to a session, so the wrap command has to travel in the one that received
  // it.
  EXPECT_EQ(log[3].session, log[2].session);

  // A fresh session uses the device key again.
  ASSERT_EQ(pv_init(), 0u);
  // Overwrites the earlier result. Unwrapping it with the device key shows that the raw key did
  // not outlive its session.
  ASSERT_EQ(pv_aes_kwrap_encrypt(key.data(), key.size(), wrapped.data(),
                                 wrapped.size()),
            0u);
  EXPECT_EQ(UnwrapWithBoringSsl(dir_.wrap_key(), wrapped), key);
  pv_exit();
  ExpectBalanced();
}

TEST_F(TeePartavoTest, EsnIsNulTerminatedText) {
  ASSERT_EQ(pv_init(), 0u);
  char esn[128];
  // With the buffer full of 'x', a missing terminator shows up as a mismatch instead of being
  // hidden by a zero that happened to be there.
  std::memset(esn, 'x', sizeof(esn));
  ASSERT_EQ(pv_crypt_get_esn(reinterpret_cast<uint8_t*>(esn), sizeof(esn)), 0u);
  EXPECT_STREQ(esn, "PV-ESN-0007");
  pv_exit();
}

TEST_F(TeePartavoTest, FaultScripts) {
  // One scripted run: either a client API call fails with the given code and origin, or the MAC
  // length is overridden, and the remaining fields are what must follow. When init_result is not
  // zero, the HMAC step is skipped and its two fields are not looked at.
  struct Case {
    const char* name;
    std::optional<Call> fail;
    TEEC_Result code;
    uint32_t origin;
    std::optional<uint32_t> hmac_reported;  // Overrides command 18's size.
    TEEC_Result init_result;
    TEEC_Result hmac_result;
    // The size after the call: still 32 when the command fails, 16 when a shorter MAC is reported,
    // and 0 when the reported 40 exceeds the 32-byte buffer.
    size_t hmac_size;
    std::string printed;
    int sessions_opened;
  } cases[] = {
      {"unreachable TEE",
       Call::kInitializeContext,
       0xffff000e,
       2,
       {},
       0xffff000e,
       0,
       0,
       "TEEC_InitializeContext failed with code 0xffff000e\n",
       0},
      {"session refused",
       Call::kOpenSession,
       0xffff3024,
       3,
       {},
       0xffff3024,
       0,
       0,
       "TEEC_Opensession failed with code 0xffff3024 origin 0x3\n",
       0},
      {"command fails",
       Call::kInvokeCommand,
       0xffff0006,
       4,
       {},
       0,
       0xffff0006,
       32,
       "TEEC_InvokeCommand failed with code 0xffff0006 origin 0x4\n",
       1},
      {"short MAC reported", {}, 0, 0, 16, 0, 0, 16, "", 1},
      {"MAC beyond the buffer",
       {},
       0,
       0,
       40,
       0,
       TEEC_ERROR_SHORT_BUFFER,
       0,
       "pv_hmac_sha256: reported length 40 exceeds buffer of 32 bytes\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each row needs its own reset to start with an empty
    // log and no leftover fault.
    tee_standin::Reset();
    if (c.fail) tee_standin::FailNextCall(*c.fail, c.code, c.origin);
    if (c.hmac_reported) {
      tee_standin::OverrideNextReportedLength(18, 1, *c.hmac_reported);
    }
    // Capturing starts before pv_init because the first two rows print their message there.
    testing::internal::CaptureStdout();
    uint32_t init = pv_init();
    EXPECT_EQ(init, c.init_result);
    if (init == 0) {
      Bytes mac(32);
      size_t size = mac.size();
      uint8_t input = 1;
      EXPECT_EQ(pv_hmac_sha256(&input, 1, mac.data(), &size), c.hmac_result);
      EXPECT_EQ(size, c.hmac_size);
      pv_exit();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    int opened = 0;
    for (const tee_standin::CallRecord& record : tee_standin::CallLog()) {
      // Refused attempts are logged too, so only those with result 0 count.
      if (record.call == Call::kOpenSession && record.result == 0) ++opened;
    }
    EXPECT_EQ(opened, c.sessions_opened);
    // Also holds for rows where pv_init failed and pv_exit was not called: after a refused
    // session, pv_init itself must have closed the context.
    ExpectBalanced();
  }
}

TEST_F(TeePartavoTest, ApplicationRefusalsComeBackAsResults) {
  ASSERT_EQ(pv_init(), 0u);
  Bytes iv(16);
  // 20 is not a multiple of the 16-byte AES block. The expected message comes from the failed
  // command, so the client passes the length on rather than refusing it itself.
  Bytes odd(20);
  Bytes out(20);
  testing::internal::CaptureStdout();
  EXPECT_EQ(pv_aes_cbc_encrypt(iv.data(), 16, odd.data(), odd.size(),
                               out.data(), out.size()),
            TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "TEEC_InvokeCommand failed with code 0xffff0006 origin 0x4\n");
  pv_exit();
  ExpectBalanced();
}

}  // namespace
