// A whole file mapped read-only into memory.

#ifndef BASE_FILES_MEMORY_MAPPED_FILE_H_
#define BASE_FILES_MEMORY_MAPPED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/files/file.h"
#include "base/files/file_path.h"

namespace base {

class MemoryMappedFile {
 public:
  MemoryMappedFile() = default;
  MemoryMappedFile(const MemoryMappedFile&) = delete;
  MemoryMappedFile& operator=(const MemoryMappedFile&) = delete;
  ~MemoryMappedFile();

  // Maps the file; false when it cannot be opened or mapped, or when this
  // object already holds a mapping. An empty file maps as zero bytes.
  [[nodiscard]] bool Initialize(const FilePath& file_name);
  [[nodiscard]] bool Initialize(File file);

  const uint8_t* data() const { return data_; }
  size_t length() const { return length_; }
  std::span<const uint8_t> bytes() const { return {data_, length_}; }
  bool IsValid() const { return valid_; }

 private:
  void CloseHandles();

  File file_;
  uint8_t* data_ = nullptr;
  size_t length_ = 0;
  bool valid_ = false;
};

}  // namespace base

#endif  // BASE_FILES_MEMORY_MAPPED_FILE_H_
