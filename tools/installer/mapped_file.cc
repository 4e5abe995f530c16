#include "tools/installer/mapped_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/files/file_util.h"
#include "base/posix/eintr_wrapper.h"
#include "tools/installer/installer_log.h"

namespace installer {
namespace {

// The lines of opening and mapping carry the name of the whole step.
constexpr char kStep[] = "Initialize";

// Reads `size` bytes at `offset`; false at an error or the end of the file.
bool ReadAt(int fd, uint8_t* buffer, size_t size, uint64_t offset) {
  while (size > 0) {
    const ssize_t got =
        HANDLE_EINTR(pread(fd, buffer, size, static_cast<off_t>(offset)));
    if (got < 0) {
      LOG_ERROR("Error in read() returns %s\n", strerror(errno));
      return false;
    }
    if (got == 0) {
      LOG_ERROR("File shrank while it was read\n");
      return false;
    }
    buffer += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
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

MappedFile::~MappedFile() {
  ReleaseMapping();
  CloseDescriptor();
}

void MappedFile::ReleaseMapping() {
  if (address_ != MAP_FAILED) munmap(address_, length_);
  address_ = MAP_FAILED;
}

void MappedFile::CloseDescriptor() {
  if (descriptor_ >= 0) close(descriptor_);
  descriptor_ = -1;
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
  descriptor_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) {
    InstallerLog(LogLevel::kError, kStep, "Error in open() returns %s\n",
                 strerror(errno));
    return false;
  }
  // The path may have been replaced since stat(): describe the file that
  // was actually opened.
  if (fstat(descriptor_, &st) != 0 || !S_ISREG(st.st_mode)) {
    InstallerLog(LogLevel::kError, kStep,
                 "Attempting to mapping non-regular file.\n");
    CloseDescriptor();
    return false;
  }
  length_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool MappedFile::ReadTail(size_t size) {
  size = static_cast<size_t>(std::min<uint64_t>(size, length_));
  tail_.resize(size);
  if (ReadAt(descriptor_, tail_.data(), size, length_ - size)) return true;
  tail_.clear();
  return false;
}

bool MappedFile::Map() {
  // An empty file needs no copy: its mapping is refused below.
  if (source_ == Source::kPrivateCopy && length_ > 0 && !CopyToSealedMemory()) {
    CloseDescriptor();
    return false;
  }
  address_ = mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, descriptor_, 0);
  if (address_ == MAP_FAILED) {
    InstallerLog(LogLevel::kError, kStep, "Error in mmap() returns %s\n",
                 strerror(errno));
    CloseDescriptor();
    return false;
  }
  return true;
}

bool MappedFile::CopyToSealedMemory() {
  int copy = memfd_create("package", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (copy < 0) {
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
    ok = ReadAt(descriptor_, buffer.data(), size, done) &&
         WriteAll(copy, buffer.data(), size);
    done += size;
  }
  ok = ok && WriteAll(copy, tail_.data(), tail_.size());
  constexpr int kSeals =
      F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  if (ok && (fcntl(copy, F_ADD_SEALS, kSeals) != 0 ||
             lseek(copy, 0, SEEK_SET) != 0)) {
    LOG_ERROR("Error in sealing the copy returns %s\n", strerror(errno));
    ok = false;
  }
  if (!ok) {
    close(copy);
    return false;
  }
  close(descriptor_);
  descriptor_ = copy;
  copied_length_ = length_;
  return true;
}

}  // namespace installer
