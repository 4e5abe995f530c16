/*
 * Plays the server's half of the sealing: the private key and the sender's public key give the
 * X25519 secret, HKDF turns it into the AEAD key, and that key opens the message. A failed key
 * agreement, cipher set-up or opening gives nullopt, so a wrong context and a damaged message look
 * alike to the caller.
 */
#include "components/encrypted_messages/test/message_opener.h"

#include <openssl/aead.h>
#include <openssl/curve25519.h>

#include <vector>

#include "crypto/hkdf.h"

namespace encrypted_messages::test {

ServerKeys::ServerKeys() {
  X25519_keypair(public_key.data(), private_key.data());
}

std::optional<std::string> OpenMessage(const ServerKeys& keys,
                                       std::string_view context,
                                       const EncryptedMessage& message) {
  // X25519 reads 32 bytes through a bare pointer, so a shorter key would be read past its end.
  if (message.sender_key().size() != 32)
    return std::nullopt;
  std::array<uint8_t, 32> shared;
  if (!X25519(shared.data(), keys.private_key.data(),
              reinterpret_cast<const uint8_t*>(message.sender_key().data()))) {
    return std::nullopt;
  }
  const EVP_AEAD* aead = EVP_aead_aes_128_ctr_hmac_sha256();
  std::string key = crypto::HkdfSha256(
      shared, {},
      std::span(reinterpret_cast<const uint8_t*>(context.data()),
                context.size()),
      EVP_AEAD_key_length(aead));
  EVP_AEAD_CTX ctx;
  if (!EVP_AEAD_CTX_init(&ctx, aead,
                         reinterpret_cast<const uint8_t*>(key.data()),
                         key.size(), EVP_AEAD_DEFAULT_TAG_LENGTH, nullptr)) {
    return std::nullopt;
  }
  const std::string& sealed = message.encrypted_message();
  // The sealed bytes include the tag, so their size is room enough for the plaintext; out_length
  // then cuts off the unused tail.
  std::vector<uint8_t> out(sealed.size());
  std::vector<uint8_t> nonce(EVP_AEAD_nonce_length(aead), 0);
  size_t out_length = 0;
  bool opened = EVP_AEAD_CTX_open(
      &ctx, out.data(), &out_length, out.size(), nonce.data(), nonce.size(),
      reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size(), nullptr,
      0);
  EVP_AEAD_CTX_cleanup(&ctx);
  if (!opened)
    return std::nullopt;
  return std::string(out.begin(), out.begin() + out_length);
}

}  // namespace encrypted_messages::test
