#include "tools/installer/mapped_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "tools/installer/installer_log.h"

namespace installer {

MappedFile::MappedFile(std::string path) : path_(std::move(path)) {}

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

}  // namespace installer
