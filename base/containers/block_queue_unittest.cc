#include "base/containers/block_queue.h"

#include <array>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

// Counts live instances, to see when elements are destroyed.
class Tracked {
 public:
  Tracked(int value, int* live) : value_(value), live_(live) { ++*live_; }
  Tracked(Tracked&& other) noexcept : value_(other.value_), live_(other.live_) {
    ++*live_;
  }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked() { --*live_; }
  int value() const { return value_; }

 private:
  int value_;
  int* live_;
};

// Many per block, and one larger than a block (one per block).
struct Big {
  std::array<char, 5000> bytes;
  int value;
};

std::vector<int> Drain(BlockQueue<Tracked>& queue) {
  std::vector<int> values;
  for (; !queue.empty(); queue.pop_front())
    values.push_back(queue.front().value());
  return values;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> values;
  for (int i = from; i < to; ++i) values.push_back(i);
  return values;
}

TEST(BlockQueueTest, KeepsOrderAndDestroysEachElementWhenPopped) {
  // Runs of pushes and pops that cross block boundaries in every phase.
  const struct {
    int push;
    int pop;
  } steps[] = {{1, 1}, {300, 10}, {1000, 700}, {5, 595}, {2000, 0}};
  int live = 0;
  BlockQueue<Tracked> queue;
  int next = 0;
  int expected_front = 0;
  for (const auto& step : steps) {
    for (int i = 0; i < step.push; ++i) queue.emplace_back(next++, &live);
    for (int i = 0; i < step.pop; ++i) {
      ASSERT_EQ(queue.front().value(), expected_front++);
      queue.pop_front();
    }
    EXPECT_EQ(queue.size(), static_cast<size_t>(next - expected_front));
    EXPECT_EQ(live, next - expected_front);
  }
  EXPECT_EQ(Drain(queue), Range(expected_front, next));
  EXPECT_EQ(live, 0);

  for (int i = 0; i < 500; ++i) queue.emplace_back(i, &live);
  queue.clear();
  EXPECT_EQ(live, 0);
  for (int i = 0; i < 500; ++i) queue.emplace_back(i, &live);
  {
    BlockQueue<Tracked> doomed;
    for (int i = 0; i < 500; ++i) doomed.emplace_back(i, &live);
  }
  EXPECT_EQ(live, 500);  // The destructor freed its own.
}

TEST(BlockQueueTest, SpliceMovesAWholeQueueInOrder) {
  int live = 0;
  BlockQueue<Tracked> to;
  BlockQueue<Tracked> from;
  // Into an empty queue, into one whose only block was emptied, and behind
  // live elements; from partly consumed queues.
  for (int i = 0; i < 300; ++i) from.emplace_back(i, &live);
  for (int i = 0; i < 100; ++i) from.pop_front();
  to.splice_back(from);
  EXPECT_TRUE(from.empty());
  EXPECT_EQ(to.size(), 200u);

  for (int i = 300; i < 310; ++i) from.emplace_back(i, &live);
  to.splice_back(from);
  for (int i = 310; i < 320; ++i) from.emplace_back(i, &live);  // Reused.
  to.splice_back(from);
  to.emplace_back(320, &live);  // Fills behind the spliced chain.
  to.splice_back(from);         // Nothing to move.
  EXPECT_EQ(Drain(to), Range(100, 321));

  to.emplace_back(1000, &live);
  to.pop_front();  // Its only block emptied, kept for reuse.
  from.emplace_back(1001, &live);
  to.splice_back(from);
  EXPECT_EQ(Drain(to), std::vector<int>{1001});
  EXPECT_EQ(live, 0);
}

TEST(BlockQueueTest, DrainedBlocksAreReusedUpToTheSpareLimit) {
  BlockQueue<int> queue;
  constexpr int kMany = 100000;  // Many more blocks than the spare limit.
  for (int i = 0; i < kMany; ++i) queue.push_back(int{i});
  EXPECT_EQ(queue.spare_blocks_for_testing(), 0u);
  while (queue.size() > 1) queue.pop_front();
  EXPECT_EQ(queue.spare_blocks_for_testing(),
            BlockQueue<int>::kMaxSpareBlocks);

  // A refill takes the spares first.
  for (int i = 0; i < 4096; ++i) queue.push_back(int{i});
  EXPECT_LT(queue.spare_blocks_for_testing(),
            BlockQueue<int>::kMaxSpareBlocks);

  BlockQueue<int> other;
  const size_t spares = queue.spare_blocks_for_testing();
  queue.give_spare_blocks_to(other);
  EXPECT_EQ(queue.spare_blocks_for_testing(), 0u);
  EXPECT_EQ(other.spare_blocks_for_testing(), spares);
}

TEST(BlockQueueTest, ElementsLargerThanABlockGetABlockEach) {
  BlockQueue<Big> queue;
  for (int i = 0; i < 5; ++i) queue.push_back(Big{{}, i});
  queue.pop_front();
  queue.push_back(Big{{}, 5});
  std::vector<int> values;
  for (; !queue.empty(); queue.pop_front())
    values.push_back(queue.front().value);
  EXPECT_EQ(values, Range(1, 6));
}

}  // namespace
}  // namespace base
