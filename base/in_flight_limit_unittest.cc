/*
 * Watches in_flight() to check that slots stop at the limit, that moving a slot neither adds nor
 * loses one, and that a slot can go back from another thread or after its limit is gone.
 */
#include "base/in_flight_limit.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/threading/thread.h"

namespace base {
namespace {

TEST(InFlightLimitTest, AtMostTheLimitThenRefused) {
  InFlightLimit limit(3);
  std::vector<InFlightLimit::Slot> slots;
  for (int i = 0; i < 3; ++i) {
    std::optional<InFlightLimit::Slot> slot = limit.TryAcquire();
    ASSERT_TRUE(slot) << i;
    slots.push_back(std::move(*slot));
  }
  EXPECT_EQ(limit.in_flight(), 3u);
  EXPECT_FALSE(limit.TryAcquire());
  EXPECT_FALSE(limit.TryAcquire());
  EXPECT_EQ(limit.in_flight(), 3u) << "a refusal takes nothing";

  slots.pop_back();
  EXPECT_EQ(limit.in_flight(), 2u);
  // The returned slot is a temporary that dies within this statement, so the count goes from 2 to
  // 3 and back to 2 before the next check.
  EXPECT_TRUE(limit.TryAcquire()) << "a freed slot is handed out again";
  EXPECT_EQ(limit.in_flight(), 2u) << "and freed once more at once";
}

TEST(InFlightLimitTest, MovesKeepOneSlot) {
  InFlightLimit limit(2);
  std::optional<InFlightLimit::Slot> first = limit.TryAcquire();
  std::optional<InFlightLimit::Slot> second = limit.TryAcquire();
  ASSERT_TRUE(first && second);

  // A moved-from slot gives nothing back.
  InFlightLimit::Slot moved(std::move(*first));
  first.reset();
  EXPECT_EQ(limit.in_flight(), 2u);

  // Assigning over a slot gives that one back.
  moved = std::move(*second);
  // The assignment above released the first slot, taking the count from 2 to 1. What second still
  // holds is moved-from, so this reset changes nothing.
  second.reset();
  EXPECT_EQ(limit.in_flight(), 1u);
}

TEST(InFlightLimitTest, FreedOnAnotherThreadAndAfterTheLimit) {
  std::optional<InFlightLimit::Slot> outliving;
  {
    InFlightLimit limit(1);
    std::optional<InFlightLimit::Slot> slot = limit.TryAcquire();
    ASSERT_TRUE(slot);
    Thread thread("slot releaser");
    ASSERT_TRUE(thread.Start());
    thread.task_runner()->PostTask(
        FROM_HERE, BindOnce([](InFlightLimit::Slot) {}, std::move(*slot)));
    // Clears the emptied optional; the live slot now belongs to the posted task.
    slot.reset();
    // Waits for the thread to finish, the posted task included, so the count read next is final.
    thread.Stop();
    EXPECT_EQ(limit.in_flight(), 0u);
    outliving = limit.TryAcquire();
    ASSERT_TRUE(outliving);
  }
  // The limit is gone; its last slot still goes back safely.
  outliving.reset();
}

}  // namespace
}  // namespace base
