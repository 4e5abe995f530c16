/*
 * Unpacks one named entry of an already open zip package into a byte vector. The archive is opened
 * from the descriptor, the entry is looked up and its claimed size is checked, and only then is a
 * buffer allocated and filled. Every path after a successful open closes the archive, and `out` is
 * written only on success.
 */
#include "tools/installer/package_entry.h"

#include "tools/installer/installer_log.h"
#include "tools/installer/zip_archive.h"

namespace installer {
namespace {

// Far above any manifest (about 200 bytes per installed file).
constexpr uint64_t kMaxEntryInMemory = 64ull << 20;

}  // namespace

bool ExtractZipExtryToBuffer(int package_fd, const std::string& package,
                             const char* name, std::vector<uint8_t>* out) {
  ZipArchive archive;
  if (OpenZipArchiveFromDescriptor(package_fd, package.c_str(), &archive) !=
      0) {
    LOG_ERROR("Failed to open %s\n", package.c_str());
    return false;
  }
  const ZipEntry* entry = FindZipEntry(&archive, name);
  if (!entry) {
    LOG_ERROR("Failed to find %s from archive\n", name);
    CloseZipArchive(&archive);
    return false;
  }
  uint64_t length = entry->uncompressed_length;
  LOG_VERBOSE("Entry %s is %d bytes\n", name, static_cast<int>(length));
  // Exactly 67108864 bytes still passes the first test. The bound also keeps the int cast in the
  // final message exact.
  if (length > kMaxEntryInMemory || !IsPlausibleUncompressedLength(entry)) {
    LOG_ERROR("Entry %s claims %llu bytes, refusing to read it\n", name,
              static_cast<unsigned long long>(length));
    CloseZipArchive(&archive);
    return false;
  }
  std::vector<uint8_t> memory(length);
  if (!ReadEntryToMemory(&archive, entry, memory.data())) {
    LOG_ERROR("Failed to extract %s from archive\n", name);
    CloseZipArchive(&archive);
    return false;
  }
  *out = std::move(memory);
  CloseZipArchive(&archive);
  LOG_INFO("Extracted %s total %d bytes\n", name, static_cast<int>(length));
  return true;
}

}  // namespace installer
