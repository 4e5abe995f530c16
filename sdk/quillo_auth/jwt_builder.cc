/*
 * Collects header members and claims in two dictionaries, then freezes them as base64url text that
 * an outside signer signs. The order is Reset, the setters, CreateSigningInput, SetSignature; a
 * setter called after CreateSigningInput does not change the text already produced. The free
 * functions encode bytes for the token and export RSA key numbers, and hold no state.
 */
#include "sdk/quillo_auth/jwt_builder.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>

#include "base/base64.h"
#include "base/json/json_writer.h"
#include "base/logging.h"

namespace ondrel {

namespace {

constexpr size_t kJsonMaxDepth = 200;

// Integral doubles as integers: time claims beyond the range of an integer
// value are doubles.
std::string ToJson(const base::Value::Dict& dict) {
  std::string json;
  if (!base::JSONWriter::WriteWithOptions(
          dict, base::JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION, &json,
          kJsonMaxDepth)) {
    LOG(ERROR) << "Cannot serialise JWT part.";
  }
  return json;
}

// Writes |bn| as minimal unsigned big-endian bytes through a memory stream.
bool WriteBignum(const BIGNUM* bn, std::vector<uint8_t>* out) {
  if (!bn) return false;
  bssl::UniquePtr<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio) return false;
  // BN_num_bytes leaves out leading zero bytes, which makes the result minimal; a zero value gives
  // an empty vector.
  std::vector<uint8_t> bytes(BN_num_bytes(bn));
  BN_bn2bin(bn, bytes.data());
  if (!bytes.empty() &&
      BIO_write(bio.get(), bytes.data(), static_cast<int>(bytes.size())) !=
          static_cast<int>(bytes.size())) {
    return false;
  }
  const uint8_t* contents = nullptr;
  size_t length = 0;
  if (!BIO_mem_contents(bio.get(), &contents, &length)) return false;
  out->assign(contents, contents + length);
  return true;
}

}  // namespace

std::string Base64UrlEncode(std::string_view input) {
  std::string text = base::Base64Encode(input);
  // The bytes fb ff encode to "+/8=" and leave here as "-_8".
  std::erase(text, '=');
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  return text;
}

bool ExportRsaPublicKey(const EVP_PKEY* key, std::vector<uint8_t>* modulus,
                        std::vector<uint8_t>* exponent) {
  if (!modulus && !exponent) return true;
  // The type check comes first, so a null or non-RSA key ends as a null |rsa| and no output is
  // written.
  const RSA* rsa = (key && EVP_PKEY_id(key) == EVP_PKEY_RSA)
                       ? EVP_PKEY_get0_RSA(key)
                       : nullptr;
  if (!rsa) return false;
  if (modulus && !WriteBignum(RSA_get0_n(rsa), modulus)) return false;
  if (exponent) return WriteBignum(RSA_get0_e(rsa), exponent);
  return true;
}

JwtBuilder::JwtBuilder() = default;
JwtBuilder::~JwtBuilder() = default;

void JwtBuilder::Reset() {
  header_ = base::Value::Dict();
  // Only Reset sets "typ"; a builder used straight after construction produces a header without
  // it.
  header_.Set("typ", "JWT");
  claims_ = base::Value::Dict();
  signing_input_.clear();
  claims_size_ = 0;
  token_.clear();
}

void JwtBuilder::SetClaim(const std::string& key, base::Value value) {
  claims_.Set(key, std::move(value));
}

void JwtBuilder::SetCertificateChain(
    const std::string& device_cert_der,
    const std::vector<std::string>& intermediates_der) {
  base::Value::List x5c;
  // The entries keep standard padded base64, as JWS requires for "x5c", unlike the token parts.
  // The device certificate must come first.
  x5c.Append(base::Base64Encode(device_cert_der));
  for (const std::string& der : intermediates_der) {
    x5c.Append(base::Base64Encode(der));
  }
  header_.Set("x5c", base::Value(std::move(x5c)));
}

void JwtBuilder::CreateSigningInput(bool elliptic) {
  header_.Set("alg", elliptic ? "ES256" : "RS256");
  const std::string claims = ToJson(claims_);
  // Measured before encoding: {"c":"dock"} counts 12 here but takes 16 characters in the signing
  // input.
  claims_size_ = claims.size();
  signing_input_ =
      Base64UrlEncode(ToJson(header_)) + "." + Base64UrlEncode(claims);
}

void JwtBuilder::SetSignature(const std::string& signature) {
  // |signature| is raw bytes and must belong to the current signing input, which is reused here
  // unchanged.
  token_ = signing_input_ + "." + Base64UrlEncode(signature);
}

}  // namespace ondrel
