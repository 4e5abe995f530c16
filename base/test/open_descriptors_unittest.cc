/*
 * Checks the descriptor count against files opened on purpose, and the limit by opening files
 * until the system refuses.
 */
#include "base/test/open_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/files/scoped_file.h"
#include "gtest/gtest.h"

namespace base::test {
namespace {

TEST(OpenDescriptorsTest, CountsWhatIsOpened) {
  const size_t before = OpenDescriptorCount();
  {
    ScopedFD a(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ScopedFD b(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(a.is_valid() && b.is_valid());
    EXPECT_EQ(OpenDescriptorCount(), before + 2);
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST(OpenDescriptorsTest, LimitHoldsWhileItLives) {
  rlimit original;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  const size_t open_now = OpenDescriptorCount();
  {
    // Leaves room for about eight more descriptors.
    ScopedDescriptorLimit limit(open_now + 8);
    std::vector<ScopedFD> opened;
    int error = 0;
    // The bound of 64 ends the loop even if the limit has no effect; error then stays 0 and the
    // check below fails.
    for (int i = 0; i < 64 && !error; ++i) {
      ScopedFD fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (fd.is_valid())
        opened.push_back(std::move(fd));
      else
        error = errno;
    }
    const size_t count = opened.size();
    // Checks only once the table has room again: the sanitizers' own checks
    // need descriptors.
    opened.clear();
    EXPECT_EQ(error, EMFILE);
    // The limit caps descriptor numbers, not how many are open. With 0 to 3 and 100 open, the
    // limit is 5 + 8 = 13, and 4 to 12 are free: nine, not eight.
    EXPECT_LT(count, 16u);  // About 8: the numbers below may have gaps.
  }
  rlimit restored;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &restored), 0);
  EXPECT_EQ(restored.rlim_cur, original.rlim_cur);
}

}  // namespace
}  // namespace base::test
