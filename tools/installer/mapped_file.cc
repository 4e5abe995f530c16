#include "tools/installer/mapped_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "tools/installer/installer_log.h"

namespace installer {

MappedFile::MappedFile(std::string path, Source source)
    : path_(std::move(path)), source_(source) {}

MappedFile::~MappedFile() {
  if (address_ != MAP_FAILED) munmap(address_, length_);
  if (descriptor_ >= 0) close(descriptor_);
}

void MappedFile::ReleaseMapping() {
  if (address_ != MAP_FAILED) munmap(address_, length_);
  address_ = MAP_FAILED;
}

bool MappedFile::Initialize() {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) {
    LOG_ERROR("Error in stat() returns %s\n", strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    LOG_ERROR("Attempting to mapping non-regular file.\n");
    return false;
  }
  descriptor_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor_ < 0) {
    LOG_ERROR("Error in open() returns %s\n", strerror(errno));
    return false;
  }
  // The path may have been replaced since stat(): describe the file that
  // was actually opened.
  if (fstat(descriptor_, &st) != 0 || !S_ISREG(st.st_mode)) {
    LOG_ERROR("Attempting to mapping non-regular file.\n");
    close(descriptor_);
    descriptor_ = -1;
    return false;
  }
  if (source_ == Source::kPrivateCopy) {
    if (!CopyToSealedMemory()) {
      close(descriptor_);
      descriptor_ = -1;
      return false;
    }
    if (fstat(descriptor_, &st) != 0) {
      LOG_ERROR("Error in fstat() returns %s\n", strerror(errno));
      close(descriptor_);
      descriptor_ = -1;
      return false;
    }
  }
  length_ = static_cast<uint64_t>(st.st_size);
  address_ = mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, descriptor_, 0);
  if (address_ == MAP_FAILED) {
    LOG_ERROR("Error in mmap() returns %s\n", strerror(errno));
    close(descriptor_);
    descriptor_ = -1;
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
  // Each byte of the file is read exactly once, here.
  static constexpr size_t kChunk = 1 << 20;
  std::vector<char> buffer(kChunk);
  for (;;) {
    ssize_t got = read(descriptor_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      LOG_ERROR("Error in read() returns %s\n", strerror(errno));
      close(copy);
      return false;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(copy, buffer.data() + done, got - done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        LOG_ERROR("Error in write() returns %s\n", strerror(errno));
        close(copy);
        return false;
      }
      done += put;
    }
  }
  constexpr int kSeals =
      F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  if (fcntl(copy, F_ADD_SEALS, kSeals) != 0 || lseek(copy, 0, SEEK_SET) != 0) {
    LOG_ERROR("Error in sealing the copy returns %s\n", strerror(errno));
    close(copy);
    return false;
  }
  close(descriptor_);
  descriptor_ = copy;
  return true;
}

}  // namespace installer
