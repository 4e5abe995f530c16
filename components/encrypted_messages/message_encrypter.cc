/*
 * Encrypts a message so that only the holder of the server's X25519 private key can open it. A
 * one-time key pair and the server's public key give a shared secret, from which HKDF derives the
 * cipher key. The sender's public key and the server key version travel with the ciphertext, so
 * the receiver can derive the same key.
 */
#include "components/encrypted_messages/message_encrypter.h"

#include <openssl/curve25519.h>

#include <array>
#include <string>

#include "base/logging.h"
#include "crypto/aead.h"
#include "crypto/hkdf.h"
#include "crypto/random.h"

namespace encrypted_messages {

bool SealSerializedMessage(
    std::span<const uint8_t, kServerPublicKeySize> server_public_key,
    uint32_t key_version,
    std::string_view context,
    std::string_view plaintext,
    EncryptedMessage* out) {
  std::array<uint8_t, X25519_PRIVATE_KEY_LEN> private_key;
  crypto::RandBytes(private_key.data(), private_key.size());
  std::array<uint8_t, X25519_PUBLIC_VALUE_LEN> public_key;
  X25519_public_from_private(public_key.data(), private_key.data());

  crypto::Aead aead(crypto::Aead::AES_128_CTR_HMAC_SHA256);
  std::array<uint8_t, X25519_SHARED_KEY_LEN> shared_secret;
  // Fails when the shared secret comes out as all zeros, as it does for a public key of small
  // order.
  if (!X25519(shared_secret.data(), private_key.data(),
              server_public_key.data())) {
    LOG(ERROR) << "Error getting subkey secret.";
    return false;
  }
  // |context| is HKDF's info input: the receiver must use the same bytes or it derives a different
  // key.
  const std::string key = crypto::HkdfSha256(
      shared_secret, {},
      std::span(reinterpret_cast<const uint8_t*>(context.data()),
                context.size()),
      aead.KeyLength());
  aead.Init(&key);

  // A fresh key for every message, so one nonce is enough.
  const std::string nonce(aead.NonceLength(), '\0');
  std::string ciphertext;
  // An empty key means the derivation failed; Seal() is then not called.
  if (key.empty() ||
      !aead.Seal(std::span(reinterpret_cast<const uint8_t*>(plaintext.data()),
                           plaintext.size()),
                 std::span(reinterpret_cast<const uint8_t*>(nonce.data()),
                           nonce.size()),
                 {}, &ciphertext)) {
    LOG(ERROR) << "Error sealing message.";
    return false;
  }

  // |out| is filled only after sealing succeeded, so a failure leaves it as it was.
  out->set_encrypted_message(ciphertext);
  out->set_server_key_version(key_version);
  out->set_sender_key(public_key.data(), public_key.size());
  out->set_cipher_id(EncryptedMessage::AES_128_CTR_HMAC_SHA256);
  return true;
}

}  // namespace encrypted_messages
