// Builds signed packages for tests: manifest, archive and signed trailer.

#ifndef TOOLS_INSTALLER_TEST_TEST_PACKAGE_H_
#define TOOLS_INSTALLER_TEST_TEST_PACKAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace installer {

// Test keys in the source tree ("a", "b", "c").
std::string TestPrivateKey(const std::string& name);
std::string TestPublicKey(const std::string& name);
std::string TestDataPath(const std::string& name);

struct TrailerLayout {
  size_t free_bytes = 0;
  std::string cookie = std::string("Zumbralink!\0\0\0\0\0", 16);
  uint32_t version = 1;
  // Overrides the comment-length field of the archive and the length at
  // the very end.
  std::optional<uint16_t> comment_length;
  std::optional<uint16_t> trailing_length;
};

// Appends a signed trailer to an archive without a comment.
std::string SignArchive(const std::string& archive,
                        const std::string& private_key_path,
                        const TrailerLayout& layout = {});

struct PackageItem {
  enum class Kind { kFile, kDir, kSymlink };
  static PackageItem File(std::string name, std::string data,
                          uint32_t mode = 0644, int uid = 0, int gid = 0);
  static PackageItem Dir(std::string name);
  static PackageItem Symlink(std::string name, std::string target);

  Kind kind = Kind::kFile;
  std::string name;  // Without a trailing "/" for directories.
  std::string data;  // Content, or a link's target.
  uint32_t mode = 0644;
  int uid = 0;
  int gid = 0;
  bool in_manifest = true;
  bool in_archive = true;
  std::optional<std::string> sha1sum;  // Default: the content's digest.
};

std::string Sha1Hex(const std::string& data);

// The manifest text for `items`.
std::string ManifestJson(int build_number,
                         const std::vector<PackageItem>& items);

// An archive holding the manifest (unless `with_manifest` is false) and
// the items, each file deflated.
std::string PackageArchive(int build_number,
                           const std::vector<PackageItem>& items,
                           bool with_manifest = true);

std::string SignedPackage(int build_number,
                          const std::vector<PackageItem>& items,
                          const std::string& key = "a");

}  // namespace installer

#endif  // TOOLS_INSTALLER_TEST_TEST_PACKAGE_H_
