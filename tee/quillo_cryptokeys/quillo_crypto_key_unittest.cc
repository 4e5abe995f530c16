#include "tee/quillo_cryptokeys/quillo_crypto_key.h"

#include <openssl/aes.h>
#include <openssl/digest.h>
#include <openssl/hmac.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/tee/tee_client_api.h"
#include "platform/tee/tee_standin_control.h"
#include "platform/tee/test/standin_settings_dir.h"
#include "tee/test/standin_balance.h"

namespace ondrel {
namespace {

using tee_standin::Call;
using tee_test::ExpectBalanced;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Copies by range rather than through a C string, so a zero byte inside a random key doesn't cut
// it short.
std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Plain CBC with no padding added or removed: the output is as long as the input, which must be
// whole 16-byte blocks. This lets a test build a ciphertext with chosen final bytes, or decrypt
// one with its padding still in place.
std::string Cbc(const std::vector<uint8_t>& key, const std::string& iv,
                const std::string& input, bool encrypt) {
  AES_KEY aes;
  if (encrypt) {
    // The key size is given in bits, so a 16-byte key is passed as 128. Decryption needs its own
    // key schedule.
    AES_set_encrypt_key(key.data(), key.size() * 8, &aes);
  } else {
    AES_set_decrypt_key(key.data(), key.size() * 8, &aes);
  }
  // AES_cbc_encrypt() overwrites the IV it is given as it chains blocks, so it works on a copy and
  // the caller's IV stays usable.
  std::string ivec = iv;
  std::string out(input.size(), '\0');
  AES_cbc_encrypt(reinterpret_cast<const uint8_t*>(input.data()),
                  reinterpret_cast<uint8_t*>(out.data()), input.size(), &aes,
                  reinterpret_cast<uint8_t*>(ivec.data()),
                  encrypt ? AES_ENCRYPT : AES_DECRYPT);
  return out;
}

// Undoes an AES key wrap, whose result is 8 bytes shorter than its input: 24 bytes give 16. The
// input must be at least 24 bytes, since the output size is an unsigned subtraction. A failed
// integrity check gives an empty string, which can't equal the key a test expects.
std::string Unwrap(const std::vector<uint8_t>& key,
                   const std::string& wrapped) {
  AES_KEY aes;
  AES_set_decrypt_key(key.data(), key.size() * 8, &aes);
  std::string out(wrapped.size() - 8, '\0');
  // The null IV selects the default integrity value. Success returns the plain length and failure
  // returns -1, so one comparison covers both.
  if (AES_unwrap_key(&aes, nullptr, reinterpret_cast<uint8_t*>(out.data()),
                     reinterpret_cast<const uint8_t*>(wrapped.data()),
                     wrapped.size()) != static_cast<int>(out.size())) {
    return "";
  }
  return out;
}

// Counterpart of Unwrap() with the same default integrity value. The wrapped form carries 8 extra
// bytes, so a 16-byte key needs a 24-byte buffer.
std::string Wrap(const std::vector<uint8_t>& key, const std::string& plain) {
  AES_KEY aes;
  AES_set_encrypt_key(key.data(), key.size() * 8, &aes);
  std::string out(plain.size() + 8, '\0');
  AES_wrap_key(&aes, nullptr, reinterpret_cast<uint8_t*>(out.data()),
               reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
  return out;
}

class QuilloCryptoKeyTest : public testing::Test {
 protected:
  // Creation itself talks to the TEE, hence one reset before it for a known start and one after it
  // to drop its records. The size assertion has to precede the indexing; the unique_ptrs then take
  // over the keys, which the factory leaves to its caller.
  void SetUp() override {
    tee_standin::Reset();
    std::vector<QuilloCryptoKey*> keys =
        QuilloCryptoKeysShlib::CreateCryptoKeys({});
    ASSERT_EQ(keys.size(), 3u);
    dke_.reset(keys[0]);
    dkh_.reset(keys[1]);
    dkw_.reset(keys[2]);
    tee_standin::Reset();
  }

  // Reduces the call log to command numbers in the order they were invoked, leaving out the
  // context and session calls.
  std::vector<uint32_t> Commands() {
    std::vector<uint32_t> commands;
    for (const tee_standin::CallRecord& record : tee_standin::CallLog()) {
      if (record.call == Call::kInvokeCommand) {
        commands.push_back(record.command);
      }
    }
    return commands;
  }

  // Declared ahead of the keys, so it exists before SetUp() creates them and is destroyed after
  // them. It also supplies the application's own keys to the BoringSSL checks.
  tee_standin::StandinSettingsDir dir_{"ESN-DOCK-77"};
  std::unique_ptr<QuilloCryptoKey> dke_;
  std::unique_ptr<QuilloCryptoKey> dkh_;
  std::unique_ptr<QuilloCryptoKey> dkw_;
  const std::string iv_ = std::string(16, '\x5a');
};

TEST_F(QuilloCryptoKeyTest, KeysAreNamedAndShareOriginAndId) {
  EXPECT_EQ(dke_->GetName(), "DKE");
  EXPECT_EQ(dkh_->GetName(), "DKH");
  EXPECT_EQ(dkw_->GetName(), "DKW");
  for (QuilloCryptoKey* key : {dke_.get(), dkh_.get(), dkw_.get()}) {
    EXPECT_EQ(key->GetId(), "ESN-DOCK-77");
    EXPECT_EQ(key->GetOrigin(), dke_->GetOrigin());
    // Pins only the leading dot and leaves the rest of the origin open.
    EXPECT_EQ(key->GetOrigin().front(), '.');
  }
}

// Fails creation at each of its three TEE steps. The first two share a log line because pv_init()
// covers both context and session. The number is the decimal form of TEEC_ERROR_COMMUNICATION,
// 0xFFFF000E.
TEST_F(QuilloCryptoKeyTest, CreationFailures) {
  struct Case {
    Call call;
    const char* line;
  } cases[] = {
      {Call::kInitializeContext, "pv_init fail, res = 4294901774"},
      {Call::kOpenSession, "pv_init fail, res = 4294901774"},
      {Call::kInvokeCommand, "pv_crypt_get_esn fail, res = 4294901774"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    tee_standin::FailNextCall(c.call, TEEC_ERROR_COMMUNICATION,
                              TEEC_ORIGIN_COMMS);
    base::test::ScopedLogCapture log;
    // Text on standard output is captured and dropped; only the log lines are compared.
    testing::internal::CaptureStdout();
    EXPECT_THAT(QuilloCryptoKeysShlib::CreateCryptoKeys({"x"}), IsEmpty());
    testing::internal::GetCapturedStdout();
    EXPECT_THAT(log.messages(), ElementsAre(c.line));
    ExpectBalanced();
  }
}

// Each case breaks an argument rule that is checked before any TEE call. Wrapping 20 bytes passes
// the minimum of 16 but isn't a multiple of 8, while unwrapping 16 bytes is a multiple of 8 but
// below the minimum of 24.
TEST_F(QuilloCryptoKeyTest, RefusalsAreSilentAndSendNothing) {
  std::string twelve(12, 'a');
  std::string sixteen(16, 'a');
  std::string twenty(20, 'a');
  struct Case {
    const char* name;
    std::function<bool(std::string*)> call;
  } cases[] = {
      {"decrypt on DKH",
       [&](std::string* out) {
         return dkh_->AesCbcDecrypt(iv_, sixteen, out);
       }},
      {"decrypt with 12-byte IV",
       [&](std::string* out) {
         return dke_->AesCbcDecrypt(twelve, sixteen, out);
       }},
      {"decrypt 20 bytes",
       [&](std::string* out) { return dke_->AesCbcDecrypt(iv_, twenty, out); }},
      {"encrypt on DKW",
       [&](std::string* out) {
         return dkw_->AesCbcEncrypt(iv_, sixteen, out);
       }},
      {"encrypt with 12-byte IV",
       [&](std::string* out) {
         return dke_->AesCbcEncrypt(twelve, sixteen, out);
       }},
      {"wrap 12 bytes",
       [&](std::string* out) { return dkw_->AesKeyWrap(twelve, out); }},
      {"wrap 20 bytes",
       [&](std::string* out) { return dkw_->AesKeyWrap(twenty, out); }},
      {"wrap on DKE",
       [&](std::string* out) { return dke_->AesKeyWrap(sixteen, out); }},
      {"unwrap 16 bytes",
       [&](std::string* out) { return dkw_->AesKeyUnwrap(sixteen, out); }},
      {"hmac on DKE",
       [&](std::string* out) { return dke_->HmacSha256(sixteen, out); }},
      {"no output",
       [&](std::string*) { return dkh_->HmacSha256(sixteen, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tee_standin::Reset();
    // A recognisable value shows that a refusal neither clears nor resizes the caller's string.
    std::string out = "untouched";
    base::test::ScopedLogCapture log;
    EXPECT_FALSE(c.call(&out));
    EXPECT_EQ(out, "untouched");
    EXPECT_THAT(log.messages(), IsEmpty());
    // The whole log must be empty, so a refused call may not even open a context.
    EXPECT_THAT(tee_standin::CallLog(), IsEmpty());
  }
}

// The sizes follow from PKCS #7, which always adds between 1 and 16 bytes: 5 grows to 16, 33 to
// 48, and a full block of 16 gains another whole block to reach 32.
TEST_F(QuilloCryptoKeyTest, CbcEncryptPadsAndDecryptRoundTrips) {
  struct Case {
    size_t input;
    size_t output;
  } cases[] = {{0, 16}, {5, 16}, {16, 32}, {33, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string plain(c.input, 'p');
    std::string cipher;
    ASSERT_TRUE(dke_->AesCbcEncrypt(iv_, plain, &cipher));
    EXPECT_EQ(cipher.size(), c.output);
    std::string decrypted = Cbc(dir_.cbc_key(), iv_, cipher, false);
    // Cbc() leaves the padding on, so only the first c.input bytes can be compared with the
    // plaintext.
    EXPECT_EQ(decrypted.substr(0, c.input), plain);
    std::string back;
    ASSERT_TRUE(dke_->AesCbcDecrypt(iv_, cipher, &back));
    EXPECT_EQ(back, plain);
  }
  ExpectBalanced();
}

// The last byte gives the padding length and must lie between 1 and 16. A 3 strips 16 bytes to 13;
// 0x00 and 0x11, which is 17, fall outside the range on either side. Empty input has no last byte
// to read and fails as well.
TEST_F(QuilloCryptoKeyTest, DecryptChecksThePadding) {
  struct Case {
    const char* name;
    std::string plain;  // Encrypted without padding by BoringSSL.
    bool ok;
    size_t output;
    std::vector<std::string> lines;
  } cases[] = {
      {"three bytes of 3", std::string(13, 'a') + "\x03\x03\x03", true, 13, {}},
      {"ends in 0x00",
       std::string(15, 'a') + std::string(1, '\0'),
       false,
       16,
       {"Invalid pkcs7 padding"}},
      {"ends in 0x11",
       std::string(15, 'a') + "\x11",
       false,
       16,
       {"Invalid pkcs7 padding"}},
      {"empty input", "", false, 0, {"Invalid pkcs7 padding"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string cipher = Cbc(dir_.cbc_key(), iv_, c.plain, true);
    // Starts non-empty so that the empty-input case can show the output being resized to 0. After
    // invalid padding the output keeps its unstripped 16 bytes, so callers must go by the return
    // value.
    std::string out = "x";
    base::test::ScopedLogCapture log;
    EXPECT_EQ(dke_->AesCbcDecrypt(iv_, cipher, &out), c.ok);
    EXPECT_EQ(out.size(), c.output);
    EXPECT_THAT(log.messages(), ElementsAreArray(c.lines));
    for (const auto& line : log.records()) {
      // Bad padding is logged as a warning, whereas the TEE failures tested further down are
      // errors.
      EXPECT_EQ(line.severity, logging::LOGGING_WARNING);
    }
  }
  ExpectBalanced();
}

// Checks each direction against BoringSSL instead of only round-tripping, because a mistake made
// alike in wrap and unwrap would cancel out.
TEST_F(QuilloCryptoKeyTest, WrapAndUnwrap) {
  std::string key(16, 'k');
  std::string wrapped;
  ASSERT_TRUE(dkw_->AesKeyWrap(key, &wrapped));
  EXPECT_EQ(wrapped.size(), 24u);
  EXPECT_EQ(Unwrap(dir_.wrap_key(), wrapped), key);

  std::string unwrapped;
  ASSERT_TRUE(dkw_->AesKeyUnwrap(Wrap(dir_.wrap_key(), key), &unwrapped));
  EXPECT_EQ(unwrapped, key);
  ExpectBalanced();
}

TEST_F(QuilloCryptoKeyTest, HmacIsAlwaysThirtyTwoBytes) {
  // The empty message is a valid input and must also give a full MAC.
  for (const std::string& input : {std::string(), std::string(100, 'h')}) {
    std::string mac;
    ASSERT_TRUE(dkh_->HmacSha256(input, &mac));
    ASSERT_EQ(mac.size(), 32u);
    std::string expected(32, '\0');
    unsigned int length = 0;
    HMAC(EVP_sha256(), dir_.hmac_key().data(), dir_.hmac_key().size(),
         reinterpret_cast<const uint8_t*>(input.data()), input.size(),
         reinterpret_cast<uint8_t*>(expected.data()), &length);
    EXPECT_EQ(mac, expected);
  }
}

// An imported key is held by the key object and sent again in each operation's session, ahead of
// the command that uses it.
TEST_F(QuilloCryptoKeyTest, ImportedRawKeyIsSentBeforeEachOperation) {
  std::vector<uint8_t> raw = tee_standin::RandomBytes(16);
  EXPECT_FALSE(dkw_->ImportRawKey(""));
  ASSERT_TRUE(dkw_->ImportRawKey(Text(raw)));
  EXPECT_FALSE(dkw_->ImportRawKey(""));  // Keeps the earlier key.

  std::string key(16, 'k');
  std::string wrapped;
  ASSERT_TRUE(dkw_->AesKeyWrap(key, &wrapped));
  // Unwrapping with the raw key proves that the application's own wrap key was not used.
  EXPECT_EQ(Unwrap(raw, wrapped), key);
  std::vector<tee_standin::CallRecord> log = tee_standin::CallLog();
  // Importing adds no TEE call. The six records are the opening of context and session, the two
  // commands, and the two closing calls, which puts the commands at indexes 2 and 3.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[2].command, 22u);
  EXPECT_EQ(log[2].values[0].a, 2u);
  EXPECT_EQ(log[2].offered_sizes[1], 16u);
  EXPECT_EQ(log[3].command, 19u);
  // The raw key has to arrive in the same session as the wrap command.
  EXPECT_EQ(log[3].session, log[2].session);

  // Each operation opens a fresh session and sends the key again.
  tee_standin::Reset();
  std::string unwrapped;
  ASSERT_TRUE(dkw_->AesKeyUnwrap(wrapped, &unwrapped));
  EXPECT_EQ(unwrapped, key);
  EXPECT_THAT(Commands(), ElementsAre(22u, 20u));
  ExpectBalanced();
}

// Checks the log line, severity and output size for failures after the argument checks. In the
// lines, 4294901766 is TEEC_ERROR_BAD_PARAMETERS (0xFFFF0006) and 4294901776 is
// TEEC_ERROR_SHORT_BUFFER (0xFFFF0010).
TEST_F(QuilloCryptoKeyTest, TeeFailures) {
  struct Case {
    const char* name;
    std::optional<Call> fail;
    std::optional<uint32_t> command;
    bool raw_key;
    std::optional<uint32_t> mac_length;
    std::function<bool(std::string*)> run;
    std::string line;
    // The output is sized just before its command runs, so failures up to the raw key leave it
    // alone and later ones leave the full size: 32 for a 32-byte decrypt, 16 + 8 = 24 for a wrap,
    // 24 - 8 = 16 for an unwrap.
    size_t output;  // 9: untouched.
  } cases[] = {
      {"no TEE",
       Call::kInitializeContext,
       {},
       false,
       {},
       [&](std::string* out) { return dke_->AesCbcDecrypt(iv_, "", out); },
       "pv_init fail, res = 4294901766",
       9},
      {"raw key refused",
       Call::kInvokeCommand,
       22,
       true,
       {},
       [&](std::string* out) { return dke_->AesCbcEncrypt(iv_, "a", out); },
       "pv_crypt_set_raw_key fail, res = 4294901766",
       9},
      {"decrypt fails",
       Call::kInvokeCommand,
       17,
       false,
       {},
       [&](std::string* out) {
         return dke_->AesCbcDecrypt(iv_, std::string(32, 'c'), out);
       },
       "pv_aes_cbc_decrypt fail, res = 4294901766",
       32},
      {"wrap fails",
       Call::kInvokeCommand,
       19,
       false,
       {},
       [&](std::string* out) {
         return dkw_->AesKeyWrap(std::string(16, 'k'), out);
       },
       "pv_aes_kwrap_encrypt fail, res = 4294901766",
       24},
      {"unwrap fails",
       Call::kInvokeCommand,
       20,
       false,
       {},
       [&](std::string* out) {
         return dkw_->AesKeyUnwrap(std::string(24, 'k'), out);
       },
       "pv_aes_kwrap_decrypt fail, res = 4294901766",
       16},
      {"hmac fails",
       Call::kInvokeCommand,
       18,
       false,
       {},
       [&](std::string* out) { return dkh_->HmacSha256("m", out); },
       "pv_hmac_sha256 fail, res = 4294901766",
       32},
      {"short MAC",
       {},
       {},
       false,
       20,
       [&](std::string* out) { return dkh_->HmacSha256("m", out); },
       "pv_hmac_sha256 returned a MAC of 20 bytes",
       32},
      {"MAC beyond the buffer",
       {},
       {},
       false,
       33,
       [&](std::string* out) { return dkh_->HmacSha256("m", out); },
       "pv_hmac_sha256 fail, res = 4294901776",
       32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tee_standin::Reset();
    if (c.fail) {
      // The command filter matters because dke_ keeps its raw key once a case has imported one:
      // the later decrypt case sends command 22 first, and the failure must wait for 17.
      tee_standin::FailNextCall(*c.fail, TEEC_ERROR_BAD_PARAMETERS,
                                TEEC_ORIGIN_TRUSTED_APP, c.command);
    }
    if (c.mac_length) {
      tee_standin::OverrideNextReportedLength(18, 1, *c.mac_length);
    }
    if (c.raw_key) {
      ASSERT_TRUE(dke_->ImportRawKey(std::string(16, 'r')));
    }
    std::string out = "untouched";
    base::test::ScopedLogCapture log;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.run(&out));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.size(), c.output);
    EXPECT_THAT(log.messages(), ElementsAre(c.line));
    EXPECT_EQ(log.records()[0].severity, logging::LOGGING_ERROR);
    ExpectBalanced();
  }
}

}  // namespace
}  // namespace ondrel
