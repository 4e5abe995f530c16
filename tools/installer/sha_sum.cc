/*
 * Computes a message digest through the EVP interface and writes it as hexadecimal text.
 * FileShaSum() maps a file and passes the mapped bytes to ShaSum(), which hashes them in one call.
 * An empty file takes a path of its own, because it cannot be mapped but still has a digest.
 */
#include "tools/installer/sha_sum.h"

#include <openssl/digest.h>

#include <cstdio>

#include "tools/installer/file_utils.h"
#include "tools/installer/installer_log.h"
#include "tools/installer/mapped_file.h"

namespace installer {

bool ShaSum(const uint8_t* data, size_t length, std::string* hex,
            const char* digest_name) {
  if (!data || !hex) {
    LOG_ERROR("Invalid input argument.");
    return false;
  }
  const EVP_MD* md = EVP_get_digestbyname(digest_name);
  if (!md) {
    LOG_ERROR("EVP_get_digestbyname() returns nullptr\n");
    return false;
  }
  EVP_MD_CTX* context = EVP_MD_CTX_create();
  if (!context) {
    LOG_ERROR("EVP_MD_CTX_create() returns nullptr\n");
    return false;
  }
  // 64 bytes hold the longest digest EVP produces, that of SHA-512.
  uint8_t digest[64];
  unsigned int digest_length = 0;
  bool ok = false;
  int result = EVP_DigestInit_ex(context, md, nullptr);
  if (result == 1) result = EVP_DigestUpdate(context, data, length);
  if (result != 1) {
    LOG_ERROR("EVP_DigestUpdate() returns %d\n", result);
  } else if ((result = EVP_DigestFinal_ex(context, digest, &digest_length)) !=
             1) {
    LOG_ERROR("EVP_DigestFinal_ex() returns %d\n", result);
  } else {
    // `hex` is touched only here, so a failed call leaves it unchanged. Each byte gives two
    // digits, high half first: 0xa5 becomes "a5".
    hex->clear();
    static constexpr char kDigits[] = "0123456789abcdef";
    for (unsigned int i = 0; i < digest_length; ++i) {
      hex->push_back(kDigits[digest[i] >> 4]);
      hex->push_back(kDigits[digest[i] & 0xf]);
    }
    ok = true;
  }
  EVP_MD_CTX_destroy(context);
  return ok;
}

bool FileShaSum(const std::string& path, std::string* hex,
                const char* digest_name) {
  if (!IsRegularFile(path)) {
    LOG_ERROR("Not a regular file\n");
    return false;
  }
  if (IsEmptyFile(path)) {
    // ShaSum() refuses a null pointer, so it gets a real address together with length 0.
    static const uint8_t kNothing = 0;
    return ShaSum(&kNothing, 0, hex, digest_name);
  }
  MappedFile file(path);
  if (!file.Initialize()) {
    LOG_ERROR("Failed to map file\n");
    return false;
  }
  return ShaSum(file.data(), file.length(), hex, digest_name);
}

}  // namespace installer
