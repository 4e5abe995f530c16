/*
 * Builds a package as bytes in a chain: PackageItem values become a JSON manifest, manifest and
 * items become a zip archive, and the archive gets a signed trailer that doubles as the zip
 * comment. SignedPackage runs the whole chain with the default trailer, while a test that needs an
 * odd trailer calls SignArchive itself. Items carry separate flags for manifest and archive, so
 * the two can be made to disagree.
 */
#include "tools/installer/test/test_package.h"

#include <openssl/digest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>

#include "base/numerics/byte_conversions.h"
#include "tools/installer/sha_sum.h"
#include "tools/installer/test/test_zip_writer.h"

namespace installer {
namespace {

// Returns 256 bytes whatever happens, because SignArchive counts on that size when it fills in the
// lengths. A key file that cannot be opened gives 256 zero bytes instead of an error.
std::string Sign(const std::string& data, const std::string& key_path) {
  FILE* file = fopen(key_path.c_str(), "rb");
  if (!file) return std::string(256, '\0');
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  fclose(file);
  std::string signature(256, '\0');
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  size_t length = signature.size();
  EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
  EVP_DigestSign(context, reinterpret_cast<uint8_t*>(signature.data()), &length,
                 reinterpret_cast<const uint8_t*>(data.data()), data.size());
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return signature;
}

}  // namespace

std::string TestDataPath(const std::string& name) {
  return std::string(INSTALLER_TESTDATA_DIR) + "/" + name;
}

std::string TestPrivateKey(const std::string& name) {
  return TestDataPath("test_key_" + name + ".pem");
}

std::string TestPublicKey(const std::string& name) {
  return TestDataPath("test_key_" + name + ".pub.pem");
}

std::string SignArchive(const std::string& archive,
                        const std::string& private_key_path,
                        const TrailerLayout& layout) {
  // The trailer is cookie (16), version (4), free bytes, signature (256) and the closing length
  // itself (2), so the default is 278, or 0x0116. Both length fields are 16 bits wide, so
  // free_bytes has to stay at or below 65257.
  size_t length = 16 + 4 + layout.free_bytes + 256 + 2;
  // An archive without a comment ends in a 16-bit comment length of zero. Those two bytes are
  // dropped and written anew so that the trailer counts as the comment.
  std::string signed_part = archive.substr(0, archive.size() - 2);
  base::AppendLittleEndianU16(&signed_part,
                              layout.comment_length.value_or(length));
  signed_part += layout.cookie;
  // Low half first gives the same four bytes as one little-endian 32-bit value: 1 becomes 01 00 00
  // 00.
  base::AppendLittleEndianU16(&signed_part, layout.version & 0xffff);
  base::AppendLittleEndianU16(&signed_part, layout.version >> 16);
  signed_part.append(layout.free_bytes, 'f');
  // The signature covers the new comment length but not the closing length, so overriding
  // trailing_length leaves the signed bytes as they were.
  std::string package = signed_part + Sign(signed_part, private_key_path);
  base::AppendLittleEndianU16(&package,
                              layout.trailing_length.value_or(length));
  return package;
}

PackageItem PackageItem::File(std::string name, std::string data, uint32_t mode,
                              int uid, int gid) {
  PackageItem item;
  item.name = std::move(name);
  item.data = std::move(data);
  item.mode = mode;
  item.uid = uid;
  item.gid = gid;
  return item;
}

PackageItem PackageItem::Dir(std::string name) {
  PackageItem item;
  item.kind = Kind::kDir;
  item.name = std::move(name);
  item.mode = 0755;
  return item;
}

PackageItem PackageItem::Symlink(std::string name, std::string target) {
  PackageItem item;
  item.kind = Kind::kSymlink;
  item.name = std::move(name);
  item.data = std::move(target);
  item.mode = 0777;
  return item;
}

std::string Sha1Hex(const std::string& data) {
  std::string hex;
  ShaSum(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &hex,
         "sha1");
  return hex;
}

std::string ManifestJson(int build_number,
                         const std::vector<PackageItem>& items) {
  std::string json =
      "{\n  \"quillo_receiver_build_number\": " + std::to_string(build_number) +
      ",\n  \"file_list\": [";
  bool first = true;
  for (const PackageItem& item : items) {
    if (!item.in_manifest) continue;
    bool is_file = item.kind == PackageItem::Kind::kFile;
    char mode[16];
    // Four octal digits with leading zeros: 0644 is printed as "0644".
    snprintf(mode, sizeof(mode), "%04o", item.mode);
    json += first ? "\n" : ",\n";
    first = false;
    // Directories and links get an empty sha1sum unless the item sets one.
    json += "    {\"name\": \"" + item.name + "\", \"sha1sum\": \"" +
            item.sha1sum.value_or(is_file ? Sha1Hex(item.data) : "") +
            "\", \"mode\": \"" + mode +
            "\", \"uid\": " + std::to_string(item.uid) +
            ", \"gid\": " + std::to_string(item.gid) + ", \"isdir\": " +
            (item.kind == PackageItem::Kind::kDir ? "true" : "false") +
            ", \"islink\": " +
            (item.kind == PackageItem::Kind::kSymlink ? "true" : "false") + "}";
  }
  json += "\n  ]\n}\n";
  return json;
}

std::string PackageArchive(int build_number,
                           const std::vector<PackageItem>& items,
                           bool with_manifest) {
  std::vector<TestZipEntry> entries;
  if (with_manifest) {
    entries.push_back(TestZipEntry::File("quillo_receiver_build_property.json",
                                         ManifestJson(build_number, items),
                                         true));
  }
  for (const PackageItem& item : items) {
    if (!item.in_archive) continue;
    switch (item.kind) {
      case PackageItem::Kind::kFile:
        // Mode, uid and gid reach only the manifest; the zip entry keeps TestZipEntry's own
        // attributes.
        entries.push_back(TestZipEntry::File(item.name, item.data, true));
        break;
      case PackageItem::Kind::kDir:
        // A directory's zip name ends in a slash, which PackageItem and the manifest leave off.
        entries.push_back(TestZipEntry::Dir(item.name + "/"));
        break;
      case PackageItem::Kind::kSymlink:
        entries.push_back(TestZipEntry::Symlink(item.name, item.data));
        break;
    }
  }
  return WriteTestZip(entries);
}

std::string SignedPackage(int build_number,
                          const std::vector<PackageItem>& items,
                          const std::string& key) {
  return SignArchive(PackageArchive(build_number, items), TestPrivateKey(key));
}

}  // namespace installer
