// A read-only mapping of a whole regular file, or of a private copy of it.

#ifndef TOOLS_INSTALLER_MAPPED_FILE_H_
#define TOOLS_INSTALLER_MAPPED_FILE_H_

#include <sys/mman.h>

#include <cstdint>
#include <string>

namespace installer {

class MappedFile {
 public:
  enum class Source {
    // The file itself: whoever can write it can change the bytes seen.
    kFile,
    // The file read once into a sealed in-memory copy that nobody can
    // change: what is checked is what is used afterwards.
    kPrivateCopy,
  };

  explicit MappedFile(std::string path, Source source = Source::kFile);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Opens and maps the file; false (with an Error line) on failure. An empty
  // file cannot be mapped.
  bool Initialize();
  // Unmaps the bytes but keeps the descriptor open.
  void ReleaseMapping();

  const std::string& path() const { return path_; }
  // The open descriptor of the mapped file (of the copy for kPrivateCopy),
  // -1 before Initialize succeeds. The bytes mapped are those of this
  // descriptor's file, even if the path is renamed or replaced afterwards.
  int descriptor() const { return descriptor_; }
  uint64_t length() const { return length_; }
  const uint8_t* data() const { return static_cast<const uint8_t*>(address_); }

 private:
  // Replaces descriptor_ by a sealed copy of its content; false (with an
  // Error line) on failure.
  bool CopyToSealedMemory();

  std::string path_;
  Source source_;
  int descriptor_ = -1;
  uint64_t length_ = 0;
  void* address_ = MAP_FAILED;
};

}  // namespace installer

#endif  // TOOLS_INSTALLER_MAPPED_FILE_H_
