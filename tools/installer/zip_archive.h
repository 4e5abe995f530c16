// A small zip archive reader: maps the archive, reads its central
// directory into entries sorted by name with a name index, and streams an
// entry's data (stored or deflated) to a consumer. Console messages start
// with "minzip: ".

#ifndef TOOLS_INSTALLER_ZIP_ARCHIVE_H_
#define TOOLS_INSTALLER_ZIP_ARCHIVE_H_

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "absl/functional/function_ref.h"
#include "tools/installer/entry_hash_table.h"

namespace installer {

inline constexpr uint32_t kZipStored = 0;
inline constexpr uint32_t kZipDeflated = 8;

struct ZipEntry {
  uint32_t name_length = 0;
  const char* name = nullptr;  // Into the mapping; not NUL-terminated.
  uint64_t data_offset = 0;
  uint64_t compressed_length = 0;
  uint64_t uncompressed_length = 0;
  uint32_t compression_method = 0;
  uint32_t version_made_by = 0;
  uint32_t external_attributes = 0;

  std::string_view Name() const { return {name, name_length}; }
  // Made on UNIX with a symbolic-link mode.
  bool IsSymlink() const;
};

struct MemMapping {
  void* address = MAP_FAILED;
  size_t length = 0;
};

struct ZipArchive {
  int fd = -1;
  uint32_t entry_count = 0;
  std::unique_ptr<ZipEntry[]> entries;  // Sorted by name.
  EntryHashTable hash;
  MemMapping map;
};

// Gets one chunk of an entry's data; false stops the stream.
using ZipConsumer = absl::FunctionRef<bool(const uint8_t* data, size_t length)>;

// 0 on success; the open() error number (or -1) when the file cannot be
// opened; -1 for any other failure, with the archive left closed.
int OpenZipArchive(const char* path, ZipArchive* archive);
// The same on an already open file; the archive keeps its own duplicate of
// `fd`, so the bytes read are those of that open file whatever happens to
// `path` afterwards. `path` only names the file in messages.
int OpenZipArchiveFromDescriptor(int fd, const char* path, ZipArchive* archive);
void CloseZipArchive(ZipArchive* archive);

const ZipEntry* FindZipEntry(const ZipArchive* archive, const char* name);

bool StreamZipEntry(const ZipArchive* archive, const ZipEntry* entry,
                    ZipConsumer consumer);
bool ExtractEntryToBuffer(const ZipArchive* archive, const ZipEntry* entry,
                          uint8_t* buffer, size_t capacity);
bool ExtractEntryToFile(const ZipArchive* archive, const ZipEntry* entry,
                        int fd);
// `memory` holds exactly the entry's uncompressed length.
bool ReadEntryToMemory(const ZipArchive* archive, const ZipEntry* entry,
                       uint8_t* memory);

// Whether an entry's uncompressed length is one its data can produce;
// checked before memory of that length is set aside.
bool IsPlausibleUncompressedLength(const ZipEntry* entry);

}  // namespace installer

#endif  // TOOLS_INSTALLER_ZIP_ARCHIVE_H_
