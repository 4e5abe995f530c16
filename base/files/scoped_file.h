// Owns a file descriptor and closes it when it goes away.

#ifndef BASE_FILES_SCOPED_FILE_H_
#define BASE_FILES_SCOPED_FILE_H_

#include <cstdio>
#include <memory>

namespace base {

class ScopedFD {
 public:
  ScopedFD() = default;
  explicit ScopedFD(int fd) : fd_(fd) {}
  ScopedFD(ScopedFD&& other) noexcept : fd_(other.release()) {}
  ScopedFD& operator=(ScopedFD&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ScopedFD(const ScopedFD&) = delete;
  ScopedFD& operator=(const ScopedFD&) = delete;
  ~ScopedFD() { reset(); }

  int get() const { return fd_; }
  bool is_valid() const { return fd_ >= 0; }
  explicit operator bool() const { return is_valid(); }

  // Closes the current descriptor (if any) and takes |fd|.
  void reset(int fd = -1);
  // Gives up ownership without closing.
  [[nodiscard]] int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  bool operator==(const ScopedFD& other) const { return fd_ == other.fd_; }

 private:
  int fd_ = -1;
};

struct ScopedFILECloser {
  void operator()(FILE* file) const {
    if (file) fclose(file);
  }
};
using ScopedFILE = std::unique_ptr<FILE, ScopedFILECloser>;

}  // namespace base

#endif  // BASE_FILES_SCOPED_FILE_H_
