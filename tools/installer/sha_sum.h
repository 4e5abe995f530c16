// Hexadecimal message digests ("sha1", "sha256") of a buffer or a file.

#ifndef TOOLS_INSTALLER_SHA_SUM_H_
#define TOOLS_INSTALLER_SHA_SUM_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace installer {

// Lower-case hexadecimal digest of `length` bytes at `data`.
bool ShaSum(const uint8_t* data, size_t length, std::string* hex,
            const char* digest_name);

// Digest of a regular file (a link is not followed).
bool FileShaSum(const std::string& path, std::string* hex,
                const char* digest_name);

}  // namespace installer

#endif  // TOOLS_INSTALLER_SHA_SUM_H_
