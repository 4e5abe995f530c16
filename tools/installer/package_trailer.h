// The signed trailer of a package: stored as the zip archive's comment,
// it carries a magic cookie, a version and an RSA signature (PKCS #1 v1.5,
// SHA-256) over everything before the signature.

#ifndef TOOLS_INSTALLER_PACKAGE_TRAILER_H_
#define TOOLS_INSTALLER_PACKAGE_TRAILER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/installer/mapped_file.h"

namespace installer {

inline constexpr char kTrailerCookie[16] = "Zumbralink!\0\0\0\0";
inline constexpr size_t kTrailerCookieLength = 16;
inline constexpr uint32_t kTrailerVersion = 1;
inline constexpr size_t kSignatureLength = 256;
inline constexpr size_t kMinTrailerLength = 16 + 4 + kSignatureLength + 2;
// The trailer's length is a 16-bit number and the comment-length field
// comes just before it: this many bytes at the end hold everything the
// trailer check reads.
inline constexpr size_t kTrailerCheckSpan = 0xffff + 2;

// The largest package taken in by default ("--max-package-size"): packages
// wait in the device's /cache, which is sized for the 40 MiB system image
// the dock takes from the tablet. The whole package is copied into memory
// while it is checked and installed, so a larger one is refused first.
inline constexpr uint64_t kDefaultMaxPackageSize = 64ull << 20;

enum class VerifyResult {
  kVerified,
  kRefused,
  // No key verified and at least one key file could not be read: the
  // device, not the package, may be at fault.
  kKeyUnusable,
};

// One signature check with one key file. `key_unusable` (optional) is set
// when the key file cannot be opened or holds no RSA public key.
bool ShaRSAVerify(const uint8_t* data, size_t length, const uint8_t* signature,
                  size_t signature_length, const std::string& key_path,
                  const char* digest_name, bool* key_unusable = nullptr);

// Checks the size of `package` against `max_package_size` and its trailer
// in the file itself, so that a package that fails them takes no memory for
// a copy; then maps it (a sealed copy for MappedFile::Source::kPrivateCopy)
// and tries the keys in order. The mapping is released before returning;
// the descriptor stays open, so later steps read the very bytes that were
// verified.
VerifyResult VerifyPackage(
    MappedFile* package, const std::vector<std::string>& keys,
    uint64_t max_package_size = kDefaultMaxPackageSize);

}  // namespace installer

#endif  // TOOLS_INSTALLER_PACKAGE_TRAILER_H_
