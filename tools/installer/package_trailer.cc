/*
 * Decides whether a package is accepted, from its size, the layout of its last bytes and an RSA
 * signature. VerifyPackage() opens the package, checks size and trailer, maps it and hands the
 * mapped bytes to TryKeys(), which calls ShaRSAVerify() key by key until one fits. The order
 * matters: TryKeys() computes the signature's place without a range check of its own and relies on
 * CheckTrailer() having passed. The helpers log under the names of the public functions, so their
 * messages read as if they came from those.
 */
#include "tools/installer/package_trailer.h"

#include <openssl/digest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>

#include "base/numerics/byte_conversions.h"
#include "tools/installer/installer_log.h"

namespace installer {
namespace {

// `key_unusable` is only ever set to true here, so the caller must start it at false. The caller
// owns the returned key; null means that a message has been logged.
RSA* ReadPublicKey(const std::string& key_path, bool* key_unusable) {
  FILE* file = fopen(key_path.c_str(), "rbe");
  if (!file) {
    InstallerLog(LogLevel::kError, "ShaRSAVerify", "Failed to open %s\n.",
                 key_path.c_str());
    *key_unusable = true;
    return nullptr;
  }
  RSA* rsa = PEM_read_RSA_PUBKEY(file, nullptr, nullptr, nullptr);
  fclose(file);
  if (!rsa) {
    InstallerLog(LogLevel::kError, "ShaRSAVerify",
                 "Failed to read public key\n.");
    *key_unusable = true;
  }
  return rsa;
}

// Works backwards from the end: the last two bytes give the length L, the trailer starts at size -
// L, and the zip comment-length field sits just before it. `data` may therefore be the whole
// package or only its tail. With the smallest L, 278, the cookie takes bytes 0-15, the version
// 16-19, the signature 20-275 and the length 276-277; a larger L leaves free bytes between version
// and signature.
bool CheckTrailer(const uint8_t* data, uint64_t size) {
  if (size < 2) {
    InstallerLog(LogLevel::kError, "VerifyPackage", "File size is too small\n");
    return false;
  }
  uint32_t length = base::ReadLittleEndianU16(data + size - 2);
  InstallerLog(LogLevel::kVerbose, "VerifyPackage",
               "Comment section offset is %d bytes\n",
               static_cast<int>(length));
  // The extra 2 keeps the read at trailer - 2 inside the buffer.
  if (size < length + 2ull) {
    InstallerLog(LogLevel::kError, "VerifyPackage", "File size is too small\n");
    return false;
  }
  if (length < kMinTrailerLength) {
    InstallerLog(LogLevel::kError, "VerifyPackage",
                 "Offset is %d less than %d\n", static_cast<int>(length),
                 static_cast<int>(kMinTrailerLength));
    return false;
  }
  const uint8_t* trailer = data + size - length;
  uint32_t comment_size = base::ReadLittleEndianU16(trailer - 2);
  if (comment_size != length) {
    InstallerLog(LogLevel::kError, "VerifyPackage",
                 "Comment size %d doesn't match with offset %d\n",
                 static_cast<int>(comment_size), static_cast<int>(length));
    return false;
  }
  // All 16 bytes count, including the NULs after the text, which %s does not show.
  if (memcmp(trailer, kTrailerCookie, kTrailerCookieLength) != 0) {
    InstallerLog(LogLevel::kError, "VerifyPackage",
                 "Magic cookie doesn't match with %s\n", kTrailerCookie);
    return false;
  }
  uint32_t version = base::ReadLittleEndianU32(trailer + kTrailerCookieLength);
  if (version != kTrailerVersion) {
    InstallerLog(LogLevel::kError, "VerifyPackage",
                 "Version mismatch got %d while expecting %d\n",
                 static_cast<int>(version), static_cast<int>(kTrailerVersion));
    return false;
  }
  InstallerLog(LogLevel::kInfo, "VerifyPackage", "Header version is %d\n",
               static_cast<int>(version));
  return true;
}

// Tries the keys in order on a package whose trailer passed its check.
VerifyResult TryKeys(const uint8_t* data, uint64_t size,
                     const std::vector<std::string>& keys,
                     const std::string& path) {
  bool any_unusable = false;
  for (const std::string& key : keys) {
    InstallerLog(LogLevel::kInfo, "VerifyPackage", "Verifying with key %s ...\n",
                 key.c_str());
    bool unusable = false;
    // All but the last 258 bytes is signed, so cookie, version and free bytes are covered. The
    // final length is not, but it had to equal the comment-length field, which is. CheckTrailer()
    // ensured at least 280 bytes, so the subtraction cannot wrap.
    if (ShaRSAVerify(data, size - kSignatureLength - 2,
                     data + size - kSignatureLength - 2, kSignatureLength, key,
                     "sha256", &unusable)) {
      InstallerLog(LogLevel::kInfo, "VerifyPackage", "Verified with key %s\n",
                   key.c_str());
      return VerifyResult::kVerified;
    }
    // Remembered across the keys, but it matters only when none of them verifies.
    any_unusable |= unusable;
  }
  InstallerLog(LogLevel::kError, "VerifyPackage",
               "Failed to verify package %s\n", path.c_str());
  return any_unusable ? VerifyResult::kKeyUnusable : VerifyResult::kRefused;
}

}  // namespace

bool ShaRSAVerify(const uint8_t* data, size_t length, const uint8_t* signature,
                  size_t signature_length, const std::string& key_path,
                  const char* digest_name, bool* key_unusable) {
  bool unusable = false;
  RSA* rsa = ReadPublicKey(key_path, &unusable);
  // Written before the early return, and also when the key was read, so the caller never sees a
  // stale value.
  if (key_unusable) *key_unusable = unusable;
  if (!rsa) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_create();
  if (!context) {
    LOG_ERROR("Failed in EVP_MD_CTX_create()\n.");
    RSA_free(rsa);
    return false;
  }
  EVP_PKEY* key = EVP_PKEY_new();
  bool verified = false;
  if (!key) {
    LOG_ERROR("Failed in EVP_PKEY_new()\n.");
    RSA_free(rsa);
  } else if (EVP_PKEY_assign_RSA(key, rsa) != 1) {
    LOG_ERROR("Failed in EVP_PKEY_assign_RSA()\n.");
    RSA_free(rsa);
  } else {
    const EVP_MD* md = EVP_get_digestbyname(digest_name);
    if (!md || EVP_VerifyInit_ex(context, md, nullptr) != 1) {
      LOG_ERROR("Failed in EVP_VerifyInit\n");
    } else if (EVP_VerifyUpdate(context, data, length) != 1) {
      LOG_ERROR("Failed in EVP_VerifyUpdate()\n");
    } else if (EVP_VerifyFinal(context, signature, signature_length, key) !=
               1) {
      LOG_ERROR("Failed in EVP_VerifyFinal()\n");
    } else {
      verified = true;
    }
  }
  // Once EVP_PKEY_assign_RSA() succeeds, `key` owns `rsa` and frees it here; the failure branches
  // free `rsa` themselves. A null `key` is accepted.
  EVP_PKEY_free(key);
  EVP_MD_CTX_destroy(context);
  return verified;
}

VerifyResult VerifyPackage(MappedFile* package,
                           const std::vector<std::string>& keys,
                           uint64_t max_package_size) {
  LOG_INFO("Verifying package %s\n", package->path().c_str());
  if (!package->Open()) {
    LOG_ERROR("Failed to map file\n");
    return VerifyResult::kRefused;
  }
  uint64_t size = package->length();
  if (size > max_package_size) {
    LOG_ERROR("File size %llu is more than the maximum package size %llu\n",
              static_cast<unsigned long long>(size),
              static_cast<unsigned long long>(max_package_size));
    return VerifyResult::kRefused;
  }
  // The trailer is checked in the file's last bytes, which then end the
  // copy unchanged. An empty file has none; its mapping refuses it.
  if (size > 0 && (!package->ReadTail(kTrailerCheckSpan) ||
                   !CheckTrailer(package->tail().data(),
                                 package->tail().size()))) {
    return VerifyResult::kRefused;
  }
  if (!package->Map()) {
    LOG_ERROR("Failed to map file\n");
    return VerifyResult::kRefused;
  }
  VerifyResult result = TryKeys(package->data(), size, keys, package->path());
  package->ReleaseMapping();
  return result;
}

}  // namespace installer
