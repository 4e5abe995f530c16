/*
 * Opens a zip file for reading: the descriptor is duplicated, the file is mapped read-only, and
 * the central directory is turned into entries that are sorted and then indexed by name. Offsets
 * and lengths from the file are compared with the mapping's length before the bytes they lead to
 * are read. Entry names point into the mapping, so they are usable only until CloseZipArchive. A
 * mapping or parsing failure goes through that same function, which drops a half-read directory.
 */
#include "tools/installer/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/numerics/byte_conversions.h"
#include "tools/installer/installer_log.h"

namespace installer {
namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndOfCentralDirSignature = 0x06054b50;
constexpr size_t kEndOfCentralDirLength = 22;
constexpr size_t kCentralHeaderLength = 46;
constexpr size_t kLocalHeaderLength = 30;
constexpr size_t kMaxNameLength = 4095;

bool MapArchive(ZipArchive* archive, const char* path) {
  struct stat st;
  if (fstat(archive->fd, &st) != 0) {
    ZipPrint("minzip: could not determine length of file\n");
  } else if (st.st_size == 0) {
    ZipPrint("minzip: file is empty\n");
  } else {
    size_t length = static_cast<size_t>(st.st_size);
    void* address =
        mmap(nullptr, length, PROT_READ, MAP_SHARED, archive->fd, 0);
    if (address != MAP_FAILED) {
      // Only a successful mapping is recorded; otherwise the address stays MAP_FAILED, which tells
      // CloseZipArchive there is nothing to unmap.
      archive->map = {address, length};
      return true;
    }
    ZipPrint("minzip: mmap(%d, R, FILE|SHARED, %d, %d) failed: %s\n",
             static_cast<int>(length), archive->fd, 0, strerror(errno));
  }
  ZipPrint("minzip: Map of '%s' failed\n", path);
  return false;
}

// Names are printable ASCII, relative, and never step up a directory.
bool IsValidName(const uint8_t* name, size_t length) {
  if (length > kMaxNameLength) {
    ZipPrint("minzip: Filename too long (%d chatacters)\n",
             static_cast<int>(length));
    return false;
  }
  for (size_t i = 0; i < length; ++i) {
    if (name[i] < 32 || name[i] > 126) {
      ZipPrint("minzip: Filename contains invalid character '%03o'\n", name[i]);
      return false;
    }
  }
  std::string_view text(reinterpret_cast<const char*>(name), length);
  if (text.empty() || text.front() == '/') return false;
  size_t start = 0;
  // Compares whole components, so "a/../b" is refused and "a..b/..c" passes. Running up to start
  // == size covers the empty component after a trailing slash, as in "a/".
  while (start <= text.size()) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    if (text.substr(start, slash - start) == "..") return false;
    start = slash + 1;
  }
  return true;
}

bool NameLess(const ZipEntry& a, const ZipEntry& b) {
  size_t shorter = std::min(a.name_length, b.name_length);
  int order = memcmp(a.name, b.name, shorter);
  if (order != 0) return order < 0;
  return a.name_length < b.name_length;
}

bool ParseZipArchive(ZipArchive* archive) {
  const uint8_t* base = static_cast<const uint8_t*>(archive->map.address);
  const size_t length = archive->map.length;
  // With at least 22 bytes the first four can be read and the start of the backward scan cannot
  // wrap.
  if (length < kEndOfCentralDirLength) return false;
  uint32_t first = base::ReadLittleEndianU32(base);
  if (first == kEndOfCentralDirSignature) {
    ZipPrint("minzip: Found Zip archive, but it looks empty\n");
    return false;
  }
  if (first != kLocalHeaderSignature) return false;

  const uint8_t* eocd = nullptr;
  // Starts at the last place a whole record fits, 79 in a 101-byte file, and walks down to offset
  // 0. The match nearest the end wins, even one lying inside the archive comment.
  for (size_t i = length - kEndOfCentralDirLength + 1; i-- > 0;) {
    if (base[i] == 0x50 &&
        base::ReadLittleEndianU32(base + i) == kEndOfCentralDirSignature) {
      eocd = base + i;
      break;
    }
  }
  if (!eocd) {
    ZipPrint("minzip: Could not find end-of-central-directory in Zip\n");
    return false;
  }
  uint32_t count = base::ReadLittleEndianU16(eocd + 8);
  // The check below tests the offset first so that length - directory_offset cannot wrap. With
  // length 101 and offset 32, 69 bytes remain: room for one 46-byte header, so a count of 2 is
  // refused.
  uint32_t directory_offset = base::ReadLittleEndianU32(eocd + 16);
  // The count is checked against the room the directory can have before
  // anything is allocated for it.
  if (count == 0 || directory_offset >= length ||
      static_cast<uint64_t>(count) * kCentralHeaderLength >
          length - directory_offset) {
    ZipPrint("minzip: Invalid entries=%d offset=%d (len=%zd)\n",
             static_cast<int>(count), static_cast<int>(directory_offset),
             static_cast<ssize_t>(length));
    return false;
  }
  archive->entries.reset(new (std::nothrow) ZipEntry[count]);
  if (!archive->entries || !archive->hash.Init(count)) return false;
  archive->entry_count = count;

  size_t offset = directory_offset;
  for (uint32_t i = 0; i < count; ++i) {
    int at = static_cast<int>(i);
    // Extra and comment lengths are not checked when they are skipped, so this test catches one
    // that carried offset past the end.
    if (offset + kCentralHeaderLength > length) {
      ZipPrint("minzip: Ran off the end (at %d)\n", at);
      return false;
    }
    const uint8_t* header = base + offset;
    if (base::ReadLittleEndianU32(header) != kCentralHeaderSignature) {
      ZipPrint("minzip: Missed a central dir sig (at %d)\n", at);
      return false;
    }
    size_t name_length = base::ReadLittleEndianU16(header + 28);
    size_t extra_length = base::ReadLittleEndianU16(header + 30);
    size_t comment_length = base::ReadLittleEndianU16(header + 32);
    const uint8_t* name = header + kCentralHeaderLength;
    if (offset + kCentralHeaderLength + name_length > length) {
      ZipPrint("minzip: Filename ran off the end (at %d)\n", at);
      return false;
    }
    if (!IsValidName(name, name_length)) {
      ZipPrint("minzip: Invalid filename (at %d)\n", at);
      return false;
    }
    ZipEntry& entry = archive->entries[i];
    entry.name_length = static_cast<uint32_t>(name_length);
    entry.name = reinterpret_cast<const char*>(name);
    entry.version_made_by = base::ReadLittleEndianU16(header + 4);
    entry.compression_method = base::ReadLittleEndianU16(header + 10);
    entry.compressed_length = base::ReadLittleEndianU32(header + 20);
    entry.uncompressed_length = base::ReadLittleEndianU32(header + 24);
    entry.external_attributes = base::ReadLittleEndianU32(header + 38);
    // The high byte names the host system: 0 for FAT and 3 for UNIX. The value 0x031e gives 3 and
    // is accepted; 0x0b14 gives 0x0b and is not.
    uint32_t host = entry.version_made_by >> 8;
    if (host != 0 && host != 3) {
      ZipPrint("minzip: Incompatible \"version made by\": 0x%02x (at %d)\n",
               host, at);
      return false;
    }
    // 64 bits wide, so that adding to an offset near 4 GiB cannot wrap below the length.
    uint64_t local_offset = base::ReadLittleEndianU32(header + 42);
    if (local_offset + kLocalHeaderLength > length) {
      ZipPrint("minzip: Bad offset to local header: %d (at %d)\n",
               static_cast<int>(local_offset), at);
      return false;
    }
    const uint8_t* local = base + local_offset;
    if (base::ReadLittleEndianU32(local) != kLocalHeaderSignature) {
      ZipPrint("minzip: Missed a local header sig (at %d)\n", at);
      return false;
    }
    // Uses the local header's own name and extra lengths, since these may differ from the central
    // ones. For "a" at offset 0 this is 30 + 1 + 0 = 31.
    entry.data_offset = local_offset + kLocalHeaderLength +
                        base::ReadLittleEndianU16(local + 26) +
                        base::ReadLittleEndianU16(local + 28);
    // Only the compressed length is bounded here; uncompressed_length stays a claim of the
    // archive.
    if (entry.data_offset + entry.compressed_length > length) {
      ZipPrint("minzip: Data ran off the end (at %d)\n", at);
      return false;
    }
    offset +=
        kCentralHeaderLength + name_length + extra_length + comment_length;
  }
  // Equal names keep their directory order, so lookups find the earlier.
  std::stable_sort(archive->entries.get(), archive->entries.get() + count,
                   NameLess);
  // Runs after the sort because Insert is handed addresses of array slots, and sorting moves
  // entries between slots. A duplicate only causes a warning and stays in entries and entry_count.
  for (uint32_t i = 0; i < count; ++i) {
    const ZipEntry& entry = archive->entries[i];
    if (!archive->hash.Insert(&entry)) {
      ZipPrint("minzip: WARNING: duplicate entry '%.*s' in Zip\n",
               static_cast<int>(entry.name_length), entry.name);
    }
  }
  return true;
}

}  // namespace

// The upper half of the attributes counts as a UNIX mode only under host 3, so the same attributes
// under host 0 are not a link.
bool ZipEntry::IsSymlink() const {
  return (version_made_by >> 8) == 3 &&
         ((external_attributes >> 16) & S_IFMT) == S_IFLNK;
}

int OpenZipArchive(const char* path, ZipArchive* archive) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != 0 ? errno : -1;
  int result = OpenZipArchiveFromDescriptor(fd, path, archive);
  close(fd);
  return result;
}

int OpenZipArchiveFromDescriptor(int fd, const char* path,
                                 ZipArchive* archive) {
  // Releases whatever the archive held, so it can be reused. For that reason `fd` must not be the
  // archive's own descriptor, which this call closes.
  CloseZipArchive(archive);
  archive->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (archive->fd < 0) return errno != 0 ? errno : -1;
  if (MapArchive(archive, path) && ParseZipArchive(archive)) return 0;
  CloseZipArchive(archive);
  return -1;
}

// Can be called again on a closed archive: -1 and MAP_FAILED mark what is already gone. If munmap
// fails, the mapping stays recorded and a later call tries again.
void CloseZipArchive(ZipArchive* archive) {
  if (archive->fd >= 0) close(archive->fd);
  archive->fd = -1;
  if (archive->map.address != MAP_FAILED) {
    if (munmap(archive->map.address, archive->map.length) != 0) {
      ZipPrint("minzip: munmap(%p, %d) failed: %s\n", archive->map.address,
               static_cast<int>(archive->map.length), strerror(errno));
    } else {
      archive->map = MemMapping();
    }
  }
  archive->entries.reset();
  archive->entry_count = 0;
  archive->hash.Clear();
}

const ZipEntry* FindZipEntry(const ZipArchive* archive, const char* name) {
  return archive->hash.Find(name);
}

}  // namespace installer
