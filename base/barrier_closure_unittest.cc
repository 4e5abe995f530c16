/*
 * Checks the barrier just before, at and after its count, including a count of zero.
 */
#include "base/barrier_closure.h"

#include "base/functional/bind.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(BarrierClosureTest, RunsDoneOnceAfterTheCount) {
  for (size_t count : {0u, 1u, 3u}) {
    int done = 0;
    RepeatingClosure barrier =
        BarrierClosure(count, BindOnce([](int* d) { ++*d; }, &done));
    // Written as i + 1 < count because count - 1 would wrap at zero; a count of 3 gives two early
    // runs here.
    for (size_t i = 0; i + 1 < count; ++i) {
      barrier.Run();
      EXPECT_EQ(done, 0) << count;
    }
    if (count > 0) barrier.Run();
    EXPECT_EQ(done, 1) << count;
    // Further runs do nothing.
    barrier.Run();
    EXPECT_EQ(done, 1) << count;
  }
}

}  // namespace
}  // namespace base
