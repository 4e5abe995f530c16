/*
 * Maps a whole file read-only. The path overload opens the file and hands it to the File overload,
 * which does the mapping; a failed mmap and the destructor share CloseHandles, which leaves the
 * object empty and ready for another Initialize.
 */
#include "base/files/memory_mapped_file.h"

#include <sys/mman.h>

#include <limits>

namespace base {

MemoryMappedFile::~MemoryMappedFile() { CloseHandles(); }

bool MemoryMappedFile::Initialize(const FilePath& file_name) {
  if (IsValid()) return false;
  return Initialize(File(file_name, File::FLAG_OPEN | File::FLAG_READ));
}

bool MemoryMappedFile::Initialize(File file) {
  if (IsValid() || !file.IsValid()) return false;
  int64_t length = file.GetLength();
  if (length < 0 ||
      static_cast<uint64_t>(length) > std::numeric_limits<size_t>::max()) {
    return false;
  }
  file_ = std::move(file);
  length_ = static_cast<size_t>(length);
  // mmap rejects a zero length, so an empty file skips it and becomes valid with data_ still null.
  if (length_ > 0) {
    void* address = mmap(nullptr, length_, PROT_READ, MAP_SHARED,
                         file_.GetPlatformFile(), 0);
    if (address == MAP_FAILED) {
      CloseHandles();
      return false;
    }
    data_ = static_cast<uint8_t*>(address);
  }
  valid_ = true;
  return true;
}

void MemoryMappedFile::CloseHandles() {
  // Unmapping needs the mapped length, so it comes before length_ is cleared.
  if (data_) munmap(data_, length_);
  data_ = nullptr;
  length_ = 0;
  valid_ = false;
  file_.Close();
}

}  // namespace base
