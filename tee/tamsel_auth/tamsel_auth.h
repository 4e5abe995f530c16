// libtamsel_auth: client of the device's IoT-protocol trusted application
// (ECDSA signatures, pairing codes, P-256 key generation, MMK values and
// ECDH secrets). All exports have plain C symbol names; messages go to
// standard output.

#ifndef TEE_TAMSEL_AUTH_TAMSEL_AUTH_H_
#define TEE_TAMSEL_AUTH_TAMSEL_AUTH_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/tee/tee_client_api.h"
#include "tee/common/teec_context.h"

#define TAMSEL_AUTH_EXPORT __attribute__((visibility("default")))

extern "C" {

// Besides this library's own teec_ctx and its session functions
// (tee/common/teec_context.h): the lock each high-level function holds from
// start to end.
TAMSEL_AUTH_EXPORT extern std::mutex mtx;

// Command wrappers on an open session. A required pointer that is null is
// refused with TEEC_ERROR_BAD_PARAMETERS before anything is sent. Length
// outputs are written on success; a reported length beyond its buffer fails
// with TEEC_ERROR_SHORT_BUFFER, and every length output is then 0.
TAMSEL_AUTH_EXPORT TEEC_Result tamsel_auth_sign_hash_ecdsa_ca(
    TEEC_Session* session, const uint8_t* input1, uint32_t input1_length,
    const uint8_t* input2, uint32_t input2_length, uint8_t* signature,
    uint32_t signature_length, uint32_t* signature_length_out);
TAMSEL_AUTH_EXPORT TEEC_Result tamsel_auth_get_pairing_code_ca(
    TEEC_Session* session, const uint8_t* input, uint32_t input_length,
    uint8_t* code, uint32_t code_length, uint32_t* code_length_out);
TAMSEL_AUTH_EXPORT TEEC_Result tamsel_auth_generate_ecc_p256_key_ca(
    TEEC_Session* session, uint8_t* private_blob, uint32_t private_blob_length,
    uint32_t* private_blob_length_out, uint8_t* public_key,
    uint32_t public_key_length, uint32_t* public_key_length_out);
TAMSEL_AUTH_EXPORT TEEC_Result tamsel_auth_get_mmk_ca(
    TEEC_Session* session, const uint8_t* input1, uint32_t input1_length,
    const uint8_t* input2, uint32_t input2_length, uint8_t* mmk,
    uint32_t mmk_length, uint32_t* mmk_length_out);
TAMSEL_AUTH_EXPORT TEEC_Result tamsel_auth_get_ecdh_secret_ca(
    TEEC_Session* session, const uint8_t* input1, uint32_t input1_length,
    const uint8_t* input2, uint32_t input2_length, uint8_t* secret,
    uint32_t secret_length, uint32_t* secret_length_out);

// High-level functions: one context and one session per call, serialised
// by mtx. The ...CA forms return the TEEC_Result, the others true on 0.
TAMSEL_AUTH_EXPORT TEEC_Result SignHashEcdsaCA(
    const std::vector<uint8_t>& input1, const std::vector<uint8_t>& input2,
    std::vector<uint8_t>* signature);
TAMSEL_AUTH_EXPORT bool SignHashEcdsa(const std::vector<uint8_t>& input1,
                                      const std::vector<uint8_t>& input2,
                                      std::vector<uint8_t>* signature);
TAMSEL_AUTH_EXPORT TEEC_Result GetPairingCodeCA(
    const std::vector<uint8_t>& input, std::vector<uint8_t>* pairing_code);
TAMSEL_AUTH_EXPORT bool GetPairingCode(const std::vector<uint8_t>& input,
                                       std::vector<uint8_t>* pairing_code);
TAMSEL_AUTH_EXPORT TEEC_Result GenerateEccP256KeyCA(
    std::vector<uint8_t>* private_key_blob, std::vector<uint8_t>* public_key);
TAMSEL_AUTH_EXPORT bool GenerateEccP256Key(
    std::vector<uint8_t>* private_key_blob, std::vector<uint8_t>* public_key);
TAMSEL_AUTH_EXPORT TEEC_Result GetMmkCA(const std::vector<uint8_t>& input1,
                                        const std::vector<uint8_t>& input2,
                                        std::vector<uint8_t>* mmk);
TAMSEL_AUTH_EXPORT bool GetMmk(const std::vector<uint8_t>& input1,
                               const std::vector<uint8_t>& input2,
                               std::vector<uint8_t>* mmk);
TAMSEL_AUTH_EXPORT TEEC_Result GetEcdhSecretCA(
    const std::vector<uint8_t>& input1, const std::vector<uint8_t>& input2,
    std::vector<uint8_t>* secret);
TAMSEL_AUTH_EXPORT bool GetEcdhSecret(const std::vector<uint8_t>& input1,
                                      const std::vector<uint8_t>& input2,
                                      std::vector<uint8_t>* secret);

}  // extern "C"

#endif  // TEE_TAMSEL_AUTH_TAMSEL_AUTH_H_
