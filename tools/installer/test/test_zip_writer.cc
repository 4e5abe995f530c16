/*
 * Assembles a zip archive in memory: WriteTestZip makes one pass over the entries, appending local
 * headers and data to one string and matching central headers to another, then joins them and adds
 * the end record. Overrides change only what the headers claim; the data bytes and the CRC still
 * come from the entry, which is how a test gets an archive that contradicts itself. The input is
 * not validated.
 */
#include "tools/installer/test/test_zip_writer.h"

#include <zlib.h>

#include <cstring>

#include "base/numerics/byte_conversions.h"

namespace installer {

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
  // The high 16 bits hold the UNIX mode, here a directory with 0755.
  entry.external_attributes = 040755u << 16;
  return entry;
}

TestZipEntry TestZipEntry::Symlink(std::string name, std::string target) {
  TestZipEntry entry;
  entry.name = std::move(name);
  entry.data = std::move(target);
  // The mode marks a symbolic link, and the target travels as the entry's data, stored without
  // compression.
  entry.external_attributes = 0120777u << 16;
  return entry;
}

std::string DeflateRaw(const std::string& data) {
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  // Negative window bits ask zlib for a bare deflate stream without header or checksum, the form
  // zip entries use.
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
               Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete; the
  // spare room is cut off afterwards.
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
    // The CRC is taken over the uncompressed data, also for deflated entries.
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                         static_cast<uInt>(entry.data.size()));
    uint32_t compressed = entry.compressed_size.value_or(stored.size());
    uint32_t uncompressed = entry.uncompressed_size.value_or(entry.data.size());
    // Taken before this entry's header is appended, so it is where that header will start. An
    // override goes only into the central header.
    uint32_t local_offset =
        entry.local_header_offset.value_or(static_cast<uint32_t>(zip.size()));

    base::AppendLittleEndianU32(&zip,
                                entry.local_signature.value_or(0x04034b50));
    base::AppendLittleEndianU16(&zip, 20);  // Version needed.
    base::AppendLittleEndianU16(&zip, 0);   // Flags.
    base::AppendLittleEndianU16(&zip, method);
    base::AppendLittleEndianU32(&zip, 0);  // Time and date.
    base::AppendLittleEndianU32(&zip, crc);
    base::AppendLittleEndianU32(&zip, compressed);
    base::AppendLittleEndianU32(&zip, uncompressed);
    base::AppendLittleEndianU16(&zip, entry.name.size());
    base::AppendLittleEndianU16(&zip, 0);  // Extra length.
    zip += entry.name;
    zip += stored;

    base::AppendLittleEndianU32(&directory,
                                entry.central_signature.value_or(0x02014b50));
    base::AppendLittleEndianU16(&directory, entry.version_made_by);
    base::AppendLittleEndianU16(&directory, 20);
    base::AppendLittleEndianU16(&directory, 0);
    base::AppendLittleEndianU16(&directory, method);
    base::AppendLittleEndianU32(&directory, 0);
    base::AppendLittleEndianU32(&directory, crc);
    base::AppendLittleEndianU32(&directory, compressed);
    base::AppendLittleEndianU32(&directory, uncompressed);
    base::AppendLittleEndianU16(&directory, entry.name.size());
    base::AppendLittleEndianU16(&directory, 0);  // Extra.
    base::AppendLittleEndianU16(&directory, 0);  // Comment.
    base::AppendLittleEndianU16(&directory, 0);  // Disk.
    base::AppendLittleEndianU16(&directory, 0);  // Internal attributes.
    base::AppendLittleEndianU32(&directory, entry.external_attributes);
    base::AppendLittleEndianU32(&directory, local_offset);
    directory += entry.name;
  }
  // Must be read before the directory is appended. One entry "a" holding "x" takes 30 + 1 + 1
  // bytes, so the directory starts at 32; 47 bytes of directory and 22 of end record make 101.
  uint32_t directory_offset =
      layout.directory_offset.value_or(static_cast<uint32_t>(zip.size()));
  uint32_t directory_size = static_cast<uint32_t>(directory.size());
  zip += directory;
  // Written to both count fields, for this disk and in total, so an override keeps them equal.
  uint16_t count = layout.entry_count.value_or(entries.size());
  base::AppendLittleEndianU32(&zip, 0x06054b50);
  base::AppendLittleEndianU16(&zip, 0);
  base::AppendLittleEndianU16(&zip, 0);
  base::AppendLittleEndianU16(&zip, count);
  base::AppendLittleEndianU16(&zip, count);
  base::AppendLittleEndianU32(&zip, directory_size);
  base::AppendLittleEndianU32(&zip, directory_offset);
  base::AppendLittleEndianU16(&zip, layout.comment.size());
  zip += layout.comment;
  return zip;
}

}  // namespace installer
