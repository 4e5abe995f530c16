#include "tools/installer/mapped_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/files/file.h"
#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "tools/installer/installer_log.h"

namespace installer {
namespace {

// The lines of opening and mapping carry the name of the whole step.
constexpr char kStep[] = "Initialize";

// Reads `size` bytes (at most a chunk) at `offset`; false at an error or
// the end of the file.
bool ReadAt(base::File& file, uint8_t* buffer, size_t size, uint64_t offset) {
  const int got =
      file.Read(static_cast<int64_t>(offset), reinterpret_cast<char*>(buffer),
                static_cast<int>(size));
  if (got < 0) {
    LOG_ERROR("Error in read() returns %s\n", strerror(errno));
    return false;
  }
  if (static_cast<size_t>(got) < size) {
    LOG_ERROR("File shrank while it was read\n");
    return false;
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  if (base::WriteFileDescriptor(
          fd, std::string_view(reinterpret_cast<const char*>(data), size))) {
    return true;
  }
  LOG_ERROR("Error in write() returns %s\n", strerror(errno));
  return false;
}

}  // namespace

MappedFile::MappedFile(std::string path, Source source)
    : path_(std::move(path)), source_(source) {}

MappedFile::~MappedFile() { ReleaseMapping(); }

void MappedFile::ReleaseMapping() {
  if (address_ != MAP_FAILED) munmap(address_, length_);
  address_ = MAP_FAILED;
}

bool MappedFile::Initialize() { return Open() && Map(); }

bool MappedFile::Open() {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) {
    InstallerLog(LogLevel::kError, kStep, "Error in stat() returns %s\n",
                 strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    InstallerLog(LogLevel::kError, kStep,
                 "Attempting to mapping non-regular file.\n");
    return false;
  }
  file_ = base::File(base::ScopedFD(open(path_.c_str(), O_RDONLY | O_CLOEXEC)));
  if (!file_.IsValid()) {
    InstallerLog(LogLevel::kError, kStep, "Error in open() returns %s\n",
                 strerror(errno));
    return false;
  }
  // The path may have been replaced since stat(): describe the file that
  // was actually opened.
  if (fstat(file_.GetPlatformFile(), &st) != 0 || !S_ISREG(st.st_mode)) {
    InstallerLog(LogLevel::kError, kStep,
                 "Attempting to mapping non-regular file.\n");
    file_.Close();
    return false;
  }
  length_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool MappedFile::ReadTail(size_t size) {
  size = static_cast<size_t>(std::min<uint64_t>(size, length_));
  tail_.resize(size);
  if (ReadAt(file_, tail_.data(), size, length_ - size)) return true;
  tail_.clear();
  return false;
}

bool MappedFile::Map() {
  // An empty file needs no copy: its mapping is refused below.
  if (source_ == Source::kPrivateCopy && length_ > 0 && !CopyToSealedMemory()) {
    file_.Close();
    return false;
  }
  address_ = mmap(nullptr, length_, PROT_READ, MAP_PRIVATE,
                  file_.GetPlatformFile(), 0);
  if (address_ == MAP_FAILED) {
    InstallerLog(LogLevel::kError, kStep, "Error in mmap() returns %s\n",
                 strerror(errno));
    file_.Close();
    return false;
  }
  return true;
}

bool MappedFile::CopyToSealedMemory() {
  base::ScopedFD copy(memfd_create("package", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!copy.is_valid()) {
    LOG_ERROR("Error in memfd_create() returns %s\n", strerror(errno));
    return false;
  }
  // Each byte of the file is read exactly once: here, or before as the
  // tail, which ends the copy as it was read then.
  static constexpr size_t kChunk = 1 << 20;
  std::vector<uint8_t> buffer(kChunk);
  const uint64_t head = length_ - tail_.size();
  bool ok = true;
  for (uint64_t done = 0; ok && done < head;) {
    size_t size = static_cast<size_t>(std::min<uint64_t>(kChunk, head - done));
    ok = ReadAt(file_, buffer.data(), size, done) &&
         WriteAll(copy.get(), buffer.data(), size);
    done += size;
  }
  ok = ok && WriteAll(copy.get(), tail_.data(), tail_.size());
  constexpr int kSeals =
      F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  if (ok && (fcntl(copy.get(), F_ADD_SEALS, kSeals) != 0 ||
             lseek(copy.get(), 0, SEEK_SET) != 0)) {
    LOG_ERROR("Error in sealing the copy returns %s\n", strerror(errno));
    ok = false;
  }
  if (!ok) return false;
  file_ = base::File(std::move(copy));
  copied_length_ = length_;
  return true;
}

}  // namespace installer
