#include "tools/installer/test/test_zip_writer.h"

#include <zlib.h>

#include <cstring>

namespace installer {
namespace {

void Put16(std::string* out, uint32_t value) {
  out->push_back(static_cast<char>(value & 0xff));
  out->push_back(static_cast<char>((value >> 8) & 0xff));
}

void Put32(std::string* out, uint32_t value) {
  Put16(out, value & 0xffff);
  Put16(out, value >> 16);
}

}  // namespace

TestZipEntry TestZipEntry::File(std::string name, std::string data,
                                bool deflate) {
  TestZipEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(data);
  entry.deflate = deflate;
  return entry;
}

TestZipEntry TestZipEntry::Dir(std::string name) {
  TestZipEntry entry;
  entry.name = std::move(name);
  entry.external_attributes = 040755u << 16;
  return entry;
}

TestZipEntry TestZipEntry::Symlink(std::string name, std::string target) {
  TestZipEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(target);
  entry.external_attributes = 0120777u << 16;
  return entry;
}

std::string DeflateRaw(const std::string& data) {
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
               Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string WriteTestZip(const std::vector<TestZipEntry>& entries,
                         const TestZipLayout& layout) {
  std::string zip;
  std::string directory;
  for (const TestZipEntry& entry : entries) {
    std::string stored = entry.deflate ? DeflateRaw(entry.data) : entry.data;
    uint16_t method = entry.method.value_or(entry.deflate ? 8 : 0);
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                         static_cast<uInt>(entry.data.size()));
    uint32_t compressed = entry.compressed_size.value_or(stored.size());
    uint32_t uncompressed = entry.uncompressed_size.value_or(entry.data.size());
    uint32_t local_offset =
        entry.local_header_offset.value_or(static_cast<uint32_t>(zip.size()));

    Put32(&zip, entry.local_signature.value_or(0x04034b50));
    Put16(&zip, 20);  // Version needed.
    Put16(&zip, 0);   // Flags.
    Put16(&zip, method);
    Put32(&zip, 0);  // Time and date.
    Put32(&zip, crc);
    Put32(&zip, compressed);
    Put32(&zip, uncompressed);
    Put16(&zip, entry.name.size());
    Put16(&zip, 0);  // Extra length.
    zip += entry.name;
    zip += stored;

    Put32(&directory, entry.central_signature.value_or(0x02014b50));
    Put16(&directory, entry.version_made_by);
    Put16(&directory, 20);
    Put16(&directory, 0);
    Put16(&directory, method);
    Put32(&directory, 0);
    Put32(&directory, crc);
    Put32(&directory, compressed);
    Put32(&directory, uncompressed);
    Put16(&directory, entry.name.size());
    Put16(&directory, 0);  // Extra.
    Put16(&directory, 0);  // Comment.
    Put16(&directory, 0);  // Disk.
    Put16(&directory, 0);  // Internal attributes.
    Put32(&directory, entry.external_attributes);
    Put32(&directory, local_offset);
    directory += entry.name;
  }
  uint32_t directory_offset =
      layout.directory_offset.value_or(static_cast<uint32_t>(zip.size()));
  uint32_t directory_size = static_cast<uint32_t>(directory.size());
  zip += directory;
  uint16_t count = layout.entry_count.value_or(entries.size());
  Put32(&zip, 0x06054b50);
  Put16(&zip, 0);
  Put16(&zip, 0);
  Put16(&zip, count);
  Put16(&zip, count);
  Put32(&zip, directory_size);
  Put32(&zip, directory_offset);
  Put16(&zip, layout.comment.size());
  zip += layout.comment;
  return zip;
}

}  // namespace installer
