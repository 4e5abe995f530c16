/*
 * Exercises the ring buffer's order, growth, element lifetime and transfer of contents. Tracked
 * elements adjust a shared counter on construction and destruction, so a leaked or doubly
 * destroyed element shows up as a wrong count. Drain empties a queue through front and pop_front,
 * giving the order to compare. The move test uses unique_ptr elements, which also proves that
 * copying isn't required.
 */
#include "base/containers/circular_deque.h"

#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

// Counts live instances, to see when elements are destroyed.
class Tracked {
 public:
  explicit Tracked(int value, int* live) : value_(value), live_(live) {
    ++*live_;
  }
  // A move counts as a new instance because the moved-from object still runs its own destructor;
  // growth therefore leaves the total unchanged.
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

std::vector<int> Drain(circular_deque<Tracked>& queue) {
  std::vector<int> values;
  for (; !queue.empty(); queue.pop_front())
    values.push_back(queue.front().value());
  return values;
}

TEST(CircularDequeTest, KeepsOrderWhenGrowingAcrossTheWrapPoint) {
  // Declared before the queue so that it outlives the elements, whose destructors write to it.
  int live = 0;
  circular_deque<Tracked> queue;
  std::vector<int> expected;
  int next = 0;
  // Fill, take some from the front so the back wraps, then grow past the
  // capacity while wrapped.
  for (; next < 16; ++next) queue.emplace_back(next, &live);
  for (int i = 0; i < 10; ++i) queue.pop_front();
  // After ten pops the head is at slot 10 with 6 elements left. Values 16 to 25 wrap into slots 0
  // to 9 and fill the 16 slots; 26 then forces growth to 32 while wrapped, and 42 forces growth to
  // 64.
  for (; next < 60; ++next) queue.emplace_back(next, &live);
  for (int i = 10; i < 60; ++i) expected.push_back(i);
  EXPECT_EQ(50u, queue.size());
  EXPECT_EQ(10, queue[0].value());
  EXPECT_EQ(59, queue[49].value());
  EXPECT_EQ(50, live);
  EXPECT_EQ(expected, Drain(queue));
  EXPECT_EQ(0, live);
}

TEST(CircularDequeTest, DestroysEachElementWhenItLeaves) {
  int live = 0;
  {
    circular_deque<Tracked> queue;
    for (int i = 0; i < 5; ++i) queue.emplace_back(i, &live);
    queue.pop_front();
    EXPECT_EQ(4, live);
    const size_t capacity = queue.capacity();
    queue.clear();
    EXPECT_EQ(0, live);
    EXPECT_EQ(capacity, queue.capacity());  // Kept for the next batch.
    for (int i = 0; i < 3; ++i) queue.emplace_back(i, &live);
  }
  EXPECT_EQ(0, live);  // The destructor destroys what is left.
}

TEST(CircularDequeTest, SwapAndMoveCarryTheContents) {
  circular_deque<std::unique_ptr<int>> a;
  circular_deque<std::unique_ptr<int>> b;
  a.push_back(std::make_unique<int>(1));
  a.push_back(std::make_unique<int>(2));
  b.push_back(std::make_unique<int>(3));
  a.swap(b);
  ASSERT_EQ(1u, a.size());
  EXPECT_EQ(3, *a.front());
  EXPECT_EQ(1, *b.front());

  circular_deque<std::unique_ptr<int>> c(std::move(b));
  EXPECT_TRUE(b.empty());
  // The move constructor swaps with an empty queue, leaving b without a buffer; this push
  // allocates a new one.
  b.push_back(std::make_unique<int>(4));  // A moved-from queue is usable.
  EXPECT_EQ(4, *b.front());
  ASSERT_EQ(2u, c.size());
  // The two elements c held are destroyed with the temporary used by the move assignment.
  c = std::move(a);
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(3, *c.front());
}

}  // namespace
}  // namespace base
