// Sealing for a server's key: what the server opens, what changes every
// time, and the keys that cannot be used.
#include "components/encrypted_messages/message_encrypter.h"

#include <gtest/gtest.h>

#include "base/test/scoped_log_capture.h"
#include "components/encrypted_messages/test/message_opener.h"

namespace encrypted_messages {
namespace {

TEST(MessageEncrypterTest, TheServerOpensWhatWasSealed) {
  test::ServerKeys server;
  EncryptedMessage message;
  ASSERT_TRUE(SealSerializedMessage(server.public_key, 7, "metrics log",
                                    "the log", &message));
  EXPECT_EQ(message.server_key_version(), 7u);
  EXPECT_EQ(message.cipher_id(), EncryptedMessage::AES_128_CTR_HMAC_SHA256);
  EXPECT_EQ(message.sender_key().size(), 32u);
  EXPECT_EQ(test::OpenMessage(server, "metrics log", message), "the log");
  // The context is part of the key.
  EXPECT_EQ(test::OpenMessage(server, "other", message), std::nullopt);

  // A fresh key pair every time.
  EncryptedMessage again;
  ASSERT_TRUE(SealSerializedMessage(server.public_key, 7, "metrics log",
                                    "the log", &again));
  EXPECT_NE(again.sender_key(), message.sender_key());
  EXPECT_NE(again.encrypted_message(), message.encrypted_message());
}

TEST(MessageEncrypterTest, LowOrderServerKeyIsRefused) {
  base::test::ScopedLogCapture log;
  std::array<uint8_t, 32> zero_key{};
  EncryptedMessage message;
  EXPECT_FALSE(
      SealSerializedMessage(zero_key, 1, "metrics log", "x", &message));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Error getting subkey secret."));
  EXPECT_FALSE(message.has_encrypted_message());
}

TEST(MessageEncrypterTest, FieldsInOrderAndUnknownCiphersKept) {
  EncryptedMessage message;
  message.set_encrypted_message("c");
  message.set_server_key_version(1);
  message.set_sender_key("k");
  message.set_cipher_id(EncryptedMessage::AES_128_CTR_HMAC_SHA256);
  EXPECT_EQ(message.SerializeAsString(),
            std::string("\x0a\x01"
                        "c\x10\x01\x1a\x01"
                        "k\x20\x01",
                        10));
  // An unknown cipher is kept as it came.
  EncryptedMessage parsed;
  ASSERT_TRUE(parsed.ParseFromString(std::string("\x20\x05", 2)));
  EXPECT_FALSE(parsed.has_cipher_id());
  EXPECT_EQ(parsed.SerializeAsString(), std::string("\x20\x05", 2));
}

}  // namespace
}  // namespace encrypted_messages
