// Seals a message for a server's X25519 public key: an ephemeral key pair,
// the X25519 shared secret, HKDF-SHA256 (empty salt, |context| as info) to
// a 48-byte key, and AES-128-CTR with HMAC-SHA256 under a zero nonce (safe:
// the key is never used twice).
#ifndef COMPONENTS_ENCRYPTED_MESSAGES_MESSAGE_ENCRYPTER_H_
#define COMPONENTS_ENCRYPTED_MESSAGES_MESSAGE_ENCRYPTER_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "components/encrypted_messages/encrypted_message.pb.h"

namespace encrypted_messages {

inline constexpr size_t kServerPublicKeySize = 32;

// Fills |out| with |plaintext| sealed for |server_public_key| (version
// |key_version|). False, with an ERROR line, when the key agreement or the
// sealing fails (for example a server key of low order).
bool SealSerializedMessage(
    std::span<const uint8_t, kServerPublicKeySize> server_public_key,
    uint32_t key_version,
    std::string_view context,
    std::string_view plaintext,
    EncryptedMessage* out);

}  // namespace encrypted_messages

#endif  // COMPONENTS_ENCRYPTED_MESSAGES_MESSAGE_ENCRYPTER_H_
