// libtee_partavo: thin client of the streaming service's trusted
// application. pv_init opens one process-wide context and session, each
// command export runs one command on it, pv_exit closes both. Failures are
// printed to standard output and returned as the TEEC_Result.

#ifndef TEE_TEE_PARTAVO_TEE_PARTAVO_H_
#define TEE_TEE_PARTAVO_TEE_PARTAVO_H_

#include <stddef.h>
#include <stdint.h>

#define TEE_PARTAVO_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Raw-key types of pv_crypt_set_raw_key.
enum {
  PV_RAW_KEY_AES_CBC = 0,
  PV_RAW_KEY_HMAC_SHA256 = 1,
  PV_RAW_KEY_AES_KWRAP = 2,
};

TEE_PARTAVO_EXPORT uint32_t pv_init(void);
TEE_PARTAVO_EXPORT void pv_exit(void);

// The ESN as NUL-terminated text within |buffer|.
TEE_PARTAVO_EXPORT uint32_t pv_crypt_get_esn(uint8_t* buffer, size_t size);

// Makes |key| the key of |type| for the rest of the open session.
TEE_PARTAVO_EXPORT uint32_t pv_crypt_set_raw_key(int type, const uint8_t* key,
                                                 size_t key_size);

// AES-CBC without padding: |input_size| a multiple of 16, |iv_size| 16.
TEE_PARTAVO_EXPORT uint32_t
pv_aes_cbc_encrypt(const uint8_t* iv, size_t iv_size, const uint8_t* input,
                   size_t input_size, uint8_t* output, size_t output_size);
TEE_PARTAVO_EXPORT uint32_t
pv_aes_cbc_decrypt(const uint8_t* iv, size_t iv_size, const uint8_t* input,
                   size_t input_size, uint8_t* output, size_t output_size);

// |output_size| offers the buffer and receives the MAC length the
// application reported; a report beyond the buffer fails with
// TEEC_ERROR_SHORT_BUFFER and |output_size| becomes 0.
TEE_PARTAVO_EXPORT uint32_t pv_hmac_sha256(const uint8_t* input,
                                           size_t input_size, uint8_t* output,
                                           size_t* output_size);

// AES key wrap: the output is 8 bytes longer (wrap) or shorter (unwrap)
// than the input.
TEE_PARTAVO_EXPORT uint32_t pv_aes_kwrap_encrypt(const uint8_t* input,
                                                 uint32_t input_size,
                                                 uint8_t* output,
                                                 size_t output_size);
TEE_PARTAVO_EXPORT uint32_t pv_aes_kwrap_decrypt(const uint8_t* input,
                                                 uint32_t input_size,
                                                 uint8_t* output,
                                                 size_t output_size);

#ifdef __cplusplus
}
#endif

#endif  // TEE_TEE_PARTAVO_TEE_PARTAVO_H_
