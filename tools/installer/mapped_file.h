// A read-only mapping of a whole regular file, or of a private copy of it.

#ifndef TOOLS_INSTALLER_MAPPED_FILE_H_
#define TOOLS_INSTALLER_MAPPED_FILE_H_

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/files/file.h"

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

  // Open() and Map(): false (with an Error line) on failure. An empty file
  // cannot be mapped.
  bool Initialize();

  // The steps of Initialize(), for a caller that looks at the file before
  // a copy is made. Open() opens the file and learns its length, reading
  // none of it.
  bool Open();
  // Reads the last `size` bytes of the open file (all of a shorter one).
  // A copy made afterwards ends with these very bytes, so what was checked
  // in them is what the copy holds, whatever the file holds by then.
  bool ReadTail(size_t size);
  // Maps the length() bytes Open() found: the file's own, or those of a
  // sealed copy (kPrivateCopy), read here except for the tail read before.
  bool Map();

  // Unmaps the bytes but keeps the descriptor open.
  void ReleaseMapping();

  const std::string& path() const { return path_; }
  // The open descriptor of the mapped file (of the copy for kPrivateCopy
  // once mapped), -1 before Open() succeeds. The bytes mapped are those of
  // this descriptor's file, even if the path is renamed or replaced
  // afterwards.
  int descriptor() const { return file_.GetPlatformFile(); }
  uint64_t length() const { return length_; }
  const uint8_t* data() const { return static_cast<const uint8_t*>(address_); }
  const std::vector<uint8_t>& tail() const { return tail_; }
  // The size of the sealed copy; 0 while none has been made.
  uint64_t copied_length() const { return copied_length_; }

 private:
  // Replaces descriptor_ by a sealed copy of length_ bytes; false (with an
  // Error line) on failure.
  bool CopyToSealedMemory();

  std::string path_;
  Source source_;
  base::File file_;
  uint64_t length_ = 0;
  void* address_ = MAP_FAILED;
  std::vector<uint8_t> tail_;
  uint64_t copied_length_ = 0;
};

}  // namespace installer

#endif  // TOOLS_INSTALLER_MAPPED_FILE_H_
