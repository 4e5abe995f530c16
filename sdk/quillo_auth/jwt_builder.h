// Builds a JSON Web Token in the JWS compact serialisation; the caller signs
// the signing input with the device key and hands the signature back.

#ifndef SDK_QUILLO_AUTH_JWT_BUILDER_H_
#define SDK_QUILLO_AUTH_JWT_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/base.h>

#include "base/values.h"

namespace ondrel {

// Base64url without padding.
std::string Base64UrlEncode(std::string_view input);

// Unsigned big-endian modulus and exponent of an RSA public key. A null
// output is not computed; with neither requested the result is true.
bool ExportRsaPublicKey(const EVP_PKEY* key, std::vector<uint8_t>* modulus,
                        std::vector<uint8_t>* exponent);

class JwtBuilder {
 public:
  JwtBuilder();
  JwtBuilder(const JwtBuilder&) = delete;
  JwtBuilder& operator=(const JwtBuilder&) = delete;
  ~JwtBuilder();

  void Reset();
  void SetClaim(const std::string& key, base::Value value);
  void SetCertificateChain(const std::string& device_cert_der,
                           const std::vector<std::string>& intermediates_der);
  void CreateSigningInput(bool elliptic);
  void SetSignature(const std::string& signature);

  const std::string& signing_input() const { return signing_input_; }
  // Bytes of the claims as the last CreateSigningInput wrote them (JSON,
  // escapes included), before base64url.
  size_t claims_size() const { return claims_size_; }
  const std::string& token() const { return token_; }

 private:
  base::Value::Dict header_;
  base::Value::Dict claims_;
  std::string signing_input_;
  size_t claims_size_ = 0;
  std::string token_;
};

}  // namespace ondrel

#endif  // SDK_QUILLO_AUTH_JWT_BUILDER_H_
