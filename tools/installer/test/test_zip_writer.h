// Writes small zip archives for tests, including malformed ones: every
// header field the reader looks at can be overridden.

#ifndef TOOLS_INSTALLER_TEST_TEST_ZIP_WRITER_H_
#define TOOLS_INSTALLER_TEST_TEST_ZIP_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace installer {

struct TestZipEntry {
  static TestZipEntry File(std::string name, std::string data,
                           bool deflate = false);
  static TestZipEntry Dir(std::string name);
  static TestZipEntry Symlink(std::string name, std::string target);

  std::string name;
  std::string data;  // Uncompressed.
  bool deflate = false;
  uint16_t version_made_by = 0x031e;  // UNIX host.
  uint32_t external_attributes = 0100644u << 16;
  std::optional<uint16_t> method;
  std::optional<uint32_t> compressed_size;
  std::optional<uint32_t> uncompressed_size;
  std::optional<uint32_t> local_header_offset;
  std::optional<uint32_t> local_signature;
  std::optional<uint32_t> central_signature;
};

struct TestZipLayout {
  std::string comment;
  std::optional<uint16_t> entry_count;
  std::optional<uint32_t> directory_offset;
};

std::string WriteTestZip(const std::vector<TestZipEntry>& entries,
                         const TestZipLayout& layout = {});

// Raw deflate of `data`.
std::string DeflateRaw(const std::string& data);

}  // namespace installer

#endif  // TOOLS_INSTALLER_TEST_TEST_ZIP_WRITER_H_
