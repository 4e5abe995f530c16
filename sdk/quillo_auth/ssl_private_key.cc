/*
 * Signs client-auth input in the TLS manner: looks up the scheme, hashes the input, adds the
 * DigestInfo prefix and has an RsaSigner sign the result. SSLPrivateKeyDoSign does this
 * synchronously and blocks. SSLPrivateKeyQuilloInternal::Sign moves that call to the signing
 * sequence and brings the result back to the caller's sequence. Every failure reaches the caller
 * as ERR_SSL_SIGNATURE_FAILED.
 */
#include "sdk/quillo_auth/ssl_private_key.h"

#include <openssl/digest.h>
#include <openssl/nid.h>

#include <memory>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "iot_services/metrics/metrics_recorder.h"
#include "net/base/net_errors.h"
#include "sdk/quillo_auth/digest_info.h"

namespace ondrel {

namespace {

// PSS has a value of its own, so that its refusal is logged with a message different from that for
// non-RSA schemes.
enum class KeyType { kRsa, kRsaPss, kOther };

struct SchemeInfo {
  KeyType key_type;
  // Null for kOther; check |key_type| before calling it.
  const EVP_MD* (*digest)();
  int digest_nid;
};

// For example, 0x0401 gives PKCS #1 v1.5 with SHA-256, while 0x0403, an ECDSA scheme, falls
// through to kOther.
SchemeInfo LookUpScheme(uint16_t algorithm) {
  switch (algorithm) {
    case 0x0201:
      return {KeyType::kRsa, EVP_sha1, NID_sha1};
    case 0x0401:
      return {KeyType::kRsa, EVP_sha256, NID_sha256};
    case 0x0501:
      return {KeyType::kRsa, EVP_sha384, NID_sha384};
    case 0x0601:
      return {KeyType::kRsa, EVP_sha512, NID_sha512};
    case 0x0804:
      return {KeyType::kRsaPss, EVP_sha256, NID_sha256};
    case 0x0805:
      return {KeyType::kRsaPss, EVP_sha384, NID_sha384};
    case 0x0806:
      return {KeyType::kRsaPss, EVP_sha512, NID_sha512};
    default:
      return {KeyType::kOther, nullptr, 0};
  }
}

}  // namespace

int SSLPrivateKeyDoSign(const base::scoped_refptr<RsaSigner>& signer,
                        uint16_t algorithm, const std::vector<uint8_t>& input,
                        std::vector<uint8_t>* signature) {
  if (!signer) {
    LOG(ERROR) << "Null signer in SSLPrivateKeyQuilloInternal::Sign!";
    return net::ERR_SSL_SIGNATURE_FAILED;
  }
  const SchemeInfo scheme = LookUpScheme(algorithm);
  if (scheme.key_type == KeyType::kOther) {
    LOG(ERROR) << "SSLPrivateKeyQuilloInternal only supports RSA operations.";
    return net::ERR_SSL_SIGNATURE_FAILED;
  }
  if (scheme.key_type == KeyType::kRsaPss) {
    // The TEE pads with PKCS #1 v1.5 only; never label that as PSS.
    LOG(ERROR) << "SSLPrivateKeyQuilloInternal does not support RSA-PSS.";
    return net::ERR_SSL_SIGNATURE_FAILED;
  }

  // EVP_MAX_MD_SIZE holds the longest digest; |digest_length| says how much is used, for example
  // 32 bytes for SHA-256.
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (!EVP_Digest(input.data(), input.size(), digest, &digest_length,
                  scheme.digest(), nullptr)) {
    return net::ERR_SSL_SIGNATURE_FAILED;
  }
  // The prefix is added here because RsaSigner recognises only SHA-1 and SHA-256 lengths. A
  // 48-byte SHA-384 digest would otherwise be signed without one.
  const std::string digest_info = DigestInfo(
      scheme.digest_nid,
      std::string_view(reinterpret_cast<const char*>(digest), digest_length));
  // An empty string is how DigestInfo reports a hash it does not know or a digest of the wrong
  // length.
  if (digest_info.empty()) {
    LOG(ERROR) << "Unable to add PKCS1 prefix.";
    return net::ERR_SSL_SIGNATURE_FAILED;
  }

  // Covers only the signer: waiting for the library lock counts, hashing does not. The time is
  // recorded before the result is checked, so failed calls are included.
  const base::TimeTicks start = base::TimeTicks::Now();
  const std::string result = signer->Sign(digest_info);
  LogAndRecordTimeHistogram(
      "Quillo.ClientAuthCreds.SSLPrivateKeyDoSign.TimeInMs",
      static_cast<int32_t>((base::TimeTicks::Now() - start).InMilliseconds()),
      0, 15000, 30, 1);
  if (result.empty()) {
    LOG(ERROR)
        << "Could not sign message in SSLPrivateKeyQuilloInternal::Sign!";
    return net::ERR_SSL_SIGNATURE_FAILED;
  }
  // The only write to |signature|; on every error above it keeps its old contents.
  signature->assign(result.begin(), result.end());
  return 0;
}

SSLPrivateKeyQuilloInternal::SSLPrivateKeyQuilloInternal(
    base::scoped_refptr<RsaSigner> signer,
    std::vector<uint16_t> algorithm_preferences,
    base::scoped_refptr<base::SequencedTaskRunner> signing_task_runner)
    : signer_(std::move(signer)),
      algorithm_preferences_(std::move(algorithm_preferences)),
      signing_task_runner_(std::move(signing_task_runner)) {}

SSLPrivateKeyQuilloInternal::~SSLPrivateKeyQuilloInternal() = default;

// The name is empty for this implementation.
std::string SSLPrivateKeyQuilloInternal::GetProviderName() {
  return std::string();
}

std::vector<uint16_t> SSLPrivateKeyQuilloInternal::GetAlgorithmPreferences() {
  return algorithm_preferences_;
}

// Returns without waiting for the signature. |callback| runs later, once, through either the reply
// or the fallback at the end.
void SSLPrivateKeyQuilloInternal::Sign(uint16_t algorithm,
                                       const std::vector<uint8_t>& input,
                                       SignCallback callback) {
  struct Result {
    int error = 0;
    std::vector<uint8_t> signature;
  };
  // Kept outside the reply so that it still runs when the signing sequence
  // is gone and the task cannot be posted.
  auto pending = std::make_shared<SignCallback>(std::move(callback));
  // The task binds its own reference to the signer and copies of the input, not |this|, so this
  // object may be released while a signature is pending.
  const bool posted = signing_task_runner_->PostTaskAndReplyWithResult(
      base::Location("Sign"),
      base::BindOnce(
          [](base::scoped_refptr<RsaSigner> signer, uint16_t algorithm,
             std::vector<uint8_t> input) {
            Result result;
            // Runs on the signing sequence, where blocking on the TEE does not hold up the caller.
            result.error = SSLPrivateKeyDoSign(signer, algorithm, input,
                                               &result.signature);
            return result;
          },
          signer_, algorithm, input),
      base::BindOnce(
          [](std::shared_ptr<SignCallback> pending, Result result) {
            // Runs back on the sequence that called Sign. Moving the callback out uses it up, as a
            // OnceCallback requires.
            std::move(*pending).Run(result.error, result.signature);
          },
          pending));
  // The task was refused, so the reply will not run and the callback is still unused in |pending|.
  if (!posted) {
    LOG(ERROR) << "Signing sequence is gone; empty signature.";
    // Posted, not run directly, so that the caller does not get its callback while still inside
    // Sign. This needs a default task runner on the calling sequence.
    base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
        base::Location("Sign"),
        base::BindOnce(std::move(*pending), net::ERR_SSL_SIGNATURE_FAILED,
                       std::vector<uint8_t>()));
  }
}

}  // namespace ondrel
