// Streaming of an entry's data and the three standard consumers.

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/installer/installer_log.h"
#include "tools/installer/zip_archive.h"

namespace installer {
namespace {

constexpr size_t kChunk = 32768;

// Deflate cannot expand data by more than about 1032 to 1.
constexpr uint64_t kMaxDeflateRatio = 1032;

bool StreamStored(const ZipArchive* archive, const ZipEntry* entry,
                  ZipConsumer consumer) {
  uint8_t buffer[kChunk];
  uint64_t remaining = entry->compressed_length;
  off_t offset = static_cast<off_t>(entry->data_offset);
  while (remaining > 0) {
    size_t wanted = static_cast<size_t>(std::min<uint64_t>(remaining, kChunk));
    ssize_t got = pread(archive->fd, buffer, wanted, offset);
    if (got != static_cast<ssize_t>(wanted)) {
      ZipPrint("minzip: Can't read %zu bytes from zip file: %ld\n", wanted,
               static_cast<long>(got));
      return false;
    }
    if (!consumer(buffer, wanted)) return false;
    remaining -= wanted;
    offset += static_cast<off_t>(wanted);
  }
  return true;
}

bool InflateLoop(const ZipArchive* archive, const ZipEntry* entry,
                 ZipConsumer consumer, z_stream* stream, uint64_t* total) {
  uint8_t input[kChunk];
  uint8_t output[kChunk];
  stream->next_out = output;
  stream->avail_out = kChunk;
  uint64_t remaining = entry->compressed_length;
  off_t offset = static_cast<off_t>(entry->data_offset);
  int zerr;
  do {
    if (stream->avail_in == 0) {
      size_t wanted =
          static_cast<size_t>(std::min<uint64_t>(remaining, kChunk));
      ssize_t got = pread(archive->fd, input, wanted, offset);
      if (got != static_cast<ssize_t>(wanted)) {
        ZipPrint("minzip: inflate read failed (%d vs %ld)\n",
                 static_cast<int>(got), static_cast<long>(wanted));
        return false;
      }
      remaining -= wanted;
      offset += static_cast<off_t>(wanted);
      stream->next_in = input;
      stream->avail_in = static_cast<uInt>(wanted);
    }
    zerr = inflate(stream, Z_NO_FLUSH);
    if (zerr != Z_OK && zerr != Z_STREAM_END) {
      ZipPrint("minzip: zlib inflate call failed (zerr=%d)\n", zerr);
      return false;
    }
    size_t pending = kChunk - stream->avail_out;
    if (stream->avail_out == 0 || (zerr == Z_STREAM_END && pending > 0)) {
      // Output beyond the promised length is never handed on.
      if (*total + pending > entry->uncompressed_length) {
        *total += pending;
        return true;
      }
      if (!consumer(output, pending)) {
        ZipPrint("minzip: Process function elected to fail (in inflate)\n");
        return false;
      }
      *total += pending;
      stream->next_out = output;
      stream->avail_out = kChunk;
    }
  } while (zerr == Z_OK);
  return true;
}

bool StreamDeflated(const ZipArchive* archive, const ZipEntry* entry,
                    ZipConsumer consumer) {
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  int zerr = inflateInit2(&stream, -MAX_WBITS);
  if (zerr != Z_OK) {
    if (zerr == Z_VERSION_ERROR) {
      ZipPrint(
          "minzip: Installed zlib is not compatible with linked version "
          "(%s)\n",
          ZLIB_VERSION);
    } else {
      ZipPrint("minzip: Call to inflateInit2 failed (zerr=%d)\n", zerr);
    }
    return false;
  }
  uint64_t total = 0;
  bool ok = InflateLoop(archive, entry, consumer, &stream, &total);
  inflateEnd(&stream);
  if (!ok) return false;
  if (total != entry->uncompressed_length) {
    ZipPrint("minzip: Size mismatch on inflated file (%ld vs %ld)\n",
             static_cast<long>(total),
             static_cast<long>(entry->uncompressed_length));
    return false;
  }
  return true;
}

// Streams the entry into `buffer`, refusing data beyond `capacity`;
// `*used` counts the bytes copied.
bool StreamZipEntryToBuffer(const ZipArchive* archive, const ZipEntry* entry,
                            uint8_t* buffer, uint64_t capacity,
                            uint64_t* used) {
  auto copy = [&](const uint8_t* data, size_t length) {
    if (length > capacity - *used) return false;
    memcpy(buffer + *used, data, length);
    *used += length;
    return true;
  };
  return StreamZipEntry(archive, entry, copy);
}

}  // namespace

bool StreamZipEntry(const ZipArchive* archive, const ZipEntry* entry,
                    ZipConsumer consumer) {
  switch (entry->compression_method) {
    case kZipStored:
      return StreamStored(archive, entry, consumer);
    case kZipDeflated:
      return StreamDeflated(archive, entry, consumer);
    default:
      ZipPrint("minzip: Unsupported compression type %d for entry '%.*s'\n",
               static_cast<int>(entry->compression_method),
               static_cast<int>(entry->name_length), entry->name);
      return false;
  }
}

bool ExtractEntryToBuffer(const ZipArchive* archive, const ZipEntry* entry,
                          uint8_t* buffer, size_t capacity) {
  uint64_t used = 0;
  if (StreamZipEntryToBuffer(archive, entry, buffer, capacity, &used))
    return true;
  ZipPrint("minzip: Can't extract entry to buffer.\n");
  return false;
}

bool ExtractEntryToFile(const ZipArchive* archive, const ZipEntry* entry,
                        int fd) {
  auto write_all = [fd](const uint8_t* data, size_t length) {
    size_t left = length;
    const uint8_t* position = data;
    while (left > 0) {
      ssize_t written = write(fd, position, left);
      if (written <= 0) {
        ZipPrint("minzip: Error writing %ld bytes from zip file from %p: %s\n",
                 static_cast<long>(left), position, strerror(errno));
        if (written < 0 && errno == EINTR) continue;
        return false;
      }
      if (static_cast<size_t>(written) > left) {
        ZipPrint("minzip: write overrun?  (%ld bytes instead of %d)\n",
                 static_cast<long>(written), static_cast<int>(left));
        return false;
      }
      left -= static_cast<size_t>(written);
      position += written;
    }
    return true;
  };
  if (StreamZipEntry(archive, entry, write_all)) return true;
  ZipPrint("minzip: Can't extract entry to file.\n");
  return false;
}

bool ReadEntryToMemory(const ZipArchive* archive, const ZipEntry* entry,
                       uint8_t* memory) {
  uint64_t used = 0;
  if (StreamZipEntryToBuffer(archive, entry, memory, entry->uncompressed_length,
                             &used) &&
      used == entry->uncompressed_length) {
    return true;
  }
  ZipPrint("minzip: Can't extract entry to memory buffer.\n");
  return false;
}

bool IsPlausibleUncompressedLength(const ZipEntry* entry) {
  if (entry->compression_method == kZipDeflated)
    return entry->uncompressed_length <=
           entry->compressed_length * kMaxDeflateRatio + kMaxDeflateRatio;
  return entry->uncompressed_length <= entry->compressed_length;
}

}  // namespace installer
