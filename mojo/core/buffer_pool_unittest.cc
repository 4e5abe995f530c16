/*
 * Checks the pool by capacities alone: tests give empty vectors with reserved storage, then
 * compare what comes back and how many bytes remain. The pool outlives each test, so the fixture
 * empties it before and after, and a mock clock makes idle time pass without waiting.
 */
#include "mojo/core/buffer_pool.h"

#include <vector>

#include "base/test/task_environment.h"
#include "gtest/gtest.h"

namespace mojo::core {
namespace {

// The size stays zero, as the pool looks only at capacity. The exact comparisons below need
// reserve() to allocate just what was asked.
std::vector<uint8_t> Buffer(size_t capacity) {
  std::vector<uint8_t> buffer;
  buffer.reserve(capacity);
  return buffer;
}

class BufferPoolTest : public testing::Test {
 protected:
  BufferPoolTest() { BufferPool::ClearForTesting(); }
  ~BufferPoolTest() override { BufferPool::ClearForTesting(); }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
};

TEST_F(BufferPoolTest, KeepsLargeBuffersAndHandsOutOneThatFits) {
  constexpr size_t kLarge = BufferPool::kMinBytes;
  BufferPool::Give(Buffer(kLarge - 1));  // Small ones go back to malloc.
  EXPECT_EQ(BufferPool::kept_bytes_for_testing(), 0u);
  // Capacity zero is how an empty result shows.
  EXPECT_EQ(BufferPool::Take(1).capacity(), 0u);

  BufferPool::Give(Buffer(4 * kLarge));
  BufferPool::Give(Buffer(kLarge));
  EXPECT_EQ(BufferPool::Take(8 * kLarge).capacity(), 0u);  // None fits.
  // The newest that fits.
  EXPECT_EQ(BufferPool::Take(kLarge).capacity(), kLarge);
  // The smaller buffer is gone, so the older one, four times the minimum, is now the newest that
  // fits.
  EXPECT_EQ(BufferPool::Take(kLarge).capacity(), 4 * kLarge);
  EXPECT_EQ(BufferPool::kept_bytes_for_testing(), 0u);
}

// A buffer far larger than asked for is left for a message that needs it:
// whoever takes one holds no more than it may.
TEST_F(BufferPoolTest, HandsOutNoBufferBeyondTheLargestAskedFor) {
  constexpr size_t kLarge = BufferPool::kMinBytes;
  BufferPool::Give(Buffer(kLarge));
  BufferPool::Give(Buffer(8 * kLarge));
  // The newest buffer, at 8 * kLarge, exceeds the maximum of 2 * kLarge, so the search passes on
  // to the older one.
  EXPECT_EQ(BufferPool::Take(kLarge, 2 * kLarge).capacity(), kLarge);
  EXPECT_EQ(BufferPool::Take(kLarge, 2 * kLarge).capacity(), 0u);
  // The buffer passed over was still kept, and a capacity equal to the maximum is accepted.
  EXPECT_EQ(BufferPool::Take(kLarge, 8 * kLarge).capacity(), 8 * kLarge);
}

TEST_F(BufferPoolTest, KeepsAtMostItsLimitDroppingTheOldest) {
  constexpr size_t kQuarter = BufferPool::kMaxBytes / 4;
  // Four times 16 MiB fills the 64 MiB exactly, so nothing is dropped yet.
  for (int i = 0; i < 4; ++i) BufferPool::Give(Buffer(kQuarter));
  // 32 MiB more pushes out the two oldest: 32 MiB left plus 32 MiB new is the limit again.
  BufferPool::Give(Buffer(2 * kQuarter));
  EXPECT_EQ(BufferPool::kept_bytes_for_testing(), BufferPool::kMaxBytes);
  // Refused before any eviction, so the buffers already kept survive.
  BufferPool::Give(Buffer(BufferPool::kMaxBytes + 1));  // Never kept.
  EXPECT_EQ(BufferPool::kept_bytes_for_testing(), BufferPool::kMaxBytes);
}

TEST_F(BufferPoolTest, IdleBuffersGoBack) {
  BufferPool::Give(Buffer(BufferPool::kMinBytes));
  task_environment_.FastForwardBy(BufferPool::kIdleTime / 2);
  BufferPool::Give(Buffer(2 * BufferPool::kMinBytes));
  task_environment_.FastForwardBy(BufferPool::kIdleTime / 2);
  // At 2 s the first buffer is 2 s old and goes; the second, given at 1 s, stays.
  BufferPool::ReleaseIdle();  // Any send looks.
  EXPECT_EQ(BufferPool::kept_bytes_for_testing(), 2 * BufferPool::kMinBytes);
  task_environment_.FastForwardBy(BufferPool::kIdleTime / 2);
  // At 3 s the second is 2 s old too. Take drops it by itself, without a ReleaseIdle call.
  EXPECT_EQ(BufferPool::Take(1).capacity(), 0u);
  EXPECT_EQ(BufferPool::kept_bytes_for_testing(), 0u);
}

}  // namespace
}  // namespace mojo::core
