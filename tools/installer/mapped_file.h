// A read-only mapping of a whole regular file.

#ifndef TOOLS_INSTALLER_MAPPED_FILE_H_
#define TOOLS_INSTALLER_MAPPED_FILE_H_

#include <sys/mman.h>

#include <cstdint>
#include <string>

namespace installer {

class MappedFile {
 public:
  explicit MappedFile(std::string path);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Opens and maps the file; false (with an Error line) on failure. An empty
  // file cannot be mapped.
  bool Initialize();
  // Unmaps the bytes but keeps the descriptor open.
  void ReleaseMapping();

  const std::string& path() const { return path_; }
  // The open descriptor of the mapped file, -1 before Initialize succeeds.
  // The bytes mapped are those of this descriptor's file, even if the path
  // is renamed or replaced afterwards.
  int descriptor() const { return descriptor_; }
  uint64_t length() const { return length_; }
  const uint8_t* data() const { return static_cast<const uint8_t*>(address_); }

 private:
  std::string path_;
  int descriptor_ = -1;
  uint64_t length_ = 0;
  void* address_ = MAP_FAILED;
};

}  // namespace installer

#endif  // TOOLS_INSTALLER_MAPPED_FILE_H_
