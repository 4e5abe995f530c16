// Test helpers that play the server: a key pair, and opening a message
// sealed for it.
#ifndef COMPONENTS_ENCRYPTED_MESSAGES_TEST_MESSAGE_OPENER_H_
#define COMPONENTS_ENCRYPTED_MESSAGES_TEST_MESSAGE_OPENER_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "components/encrypted_messages/encrypted_message.pb.h"

namespace encrypted_messages::test {

struct ServerKeys {
  ServerKeys();
  std::array<uint8_t, 32> private_key;
  std::array<uint8_t, 32> public_key;
};

// The plaintext, or nothing when the message does not open.
std::optional<std::string> OpenMessage(const ServerKeys& keys,
                                       std::string_view context,
                                       const EncryptedMessage& message);

}  // namespace encrypted_messages::test

#endif  // COMPONENTS_ENCRYPTED_MESSAGES_TEST_MESSAGE_OPENER_H_
