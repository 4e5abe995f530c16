// PKCS #7 padding to the AES block size.

#ifndef TEE_QUILLO_CRYPTOKEYS_PKCS7_PADDING_H_
#define TEE_QUILLO_CRYPTOKEYS_PKCS7_PADDING_H_

#include <string>

namespace ondrel {

// |input| followed by 1 to 16 bytes, each the number of bytes added.
std::string AddPkcs7Padding(const std::string& input);

// Removes the padding from |data|. False, with |data| unchanged, when the
// length is not a non-zero multiple of 16 or the padding is not valid.
bool RemovePkcs7Padding(std::string* data);

}  // namespace ondrel

#endif  // TEE_QUILLO_CRYPTOKEYS_PKCS7_PADDING_H_
