/*
 * Counts descriptors by listing /proc/self/fd, and lowers the soft descriptor limit until the
 * scope ends.
 */
#include "base/test/open_descriptors.h"

#include <dirent.h>

#include <algorithm>

#include "base/check.h"

namespace base::test {

size_t OpenDescriptorCount() {
  DIR* fds = opendir("/proc/self/fd");
  CHECK(fds);
  size_t count = 0;
  while (const dirent* entry = readdir(fds)) {
    // Skips the "." and ".." entries.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(fds);
  return count - 1;  // Not the one listing them.
}

ScopedDescriptorLimit::ScopedDescriptorLimit(rlim_t limit) {
  CHECK_EQ(getrlimit(RLIMIT_NOFILE, &previous_), 0);
  rlimit lowered = previous_;
  // setrlimit rejects a soft limit above the hard one: asking for 5000 under a hard limit of 4096
  // sets 4096.
  lowered.rlim_cur = std::min(limit, previous_.rlim_max);
  CHECK_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
}

ScopedDescriptorLimit::~ScopedDescriptorLimit() {
  CHECK_EQ(setrlimit(RLIMIT_NOFILE, &previous_), 0);
}

}  // namespace base::test
