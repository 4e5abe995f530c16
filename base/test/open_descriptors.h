// The descriptors a test process holds, and a lower descriptor limit for
// the length of a test, to check what code keeps open and how it behaves
// when the table is nearly full.

#ifndef BASE_TEST_OPEN_DESCRIPTORS_H_
#define BASE_TEST_OPEN_DESCRIPTORS_H_

#include <sys/resource.h>

#include <cstddef>

namespace base::test {

// The number of descriptors open in this process.
size_t OpenDescriptorCount();

// Sets the soft RLIMIT_NOFILE of the process to |limit| (no higher than the
// hard limit) while it lives; descriptors already open stay open.
class ScopedDescriptorLimit {
 public:
  explicit ScopedDescriptorLimit(rlim_t limit);
  ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
  ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;
  ~ScopedDescriptorLimit();

 private:
  rlimit previous_;
};

}  // namespace base::test

#endif  // BASE_TEST_OPEN_DESCRIPTORS_H_
