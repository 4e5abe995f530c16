#include "external_mojo/broker/unsent_binds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/test/task_environment.h"

namespace ondrel {
namespace {

constexpr Peer kOne{false, 1};
constexpr Peer kTwo{false, 2};

class UnsentBindsTest : public testing::Test {
 protected:
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  UnsentBinds unsent_;
};

TEST_F(UnsentBindsTest, TheNewestQueuedAreChargedToTheirRequesters) {
  // Binds from peers 1, 2, 1, 1 for "a"; the queue then holds the newest
  // 2, 1 and 0 of them.
  for (const Peer& from : {kOne, kTwo, kOne, kOne}) unsent_.Sent("a", from, from.id);
  unsent_.Sent("b", kTwo, 2);
  const struct {
    size_t queued;
    size_t of_1;
    size_t of_2;
  } cases[] = {{4, 3, 1}, {2, 2, 0}, {1, 1, 0}, {3, 1, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queued);
    unsent_.Update("a", c.queued);
    EXPECT_EQ(unsent_.CountForService("a"), c.of_1 + c.of_2);
    EXPECT_EQ(unsent_.CountForPeer(kOne), c.of_1);
    EXPECT_EQ(unsent_.CountForPeer(kTwo), c.of_2 + 1);  // And "b"'s.
    EXPECT_EQ(unsent_.size(), c.of_1 + c.of_2 + 1);
  }
  unsent_.Forget("b");
  EXPECT_EQ(unsent_.size(), 0u);
}

TEST_F(UnsentBindsTest, OnlyAServiceThatTakesNoneForTheTimeoutStalls) {
  constexpr base::TimeDelta kTimeout = base::TimeDelta::FromSeconds(30);
  constexpr base::TimeDelta kSecond = base::TimeDelta::FromSeconds(1);
  EXPECT_FALSE(unsent_.NextStall(kTimeout));
  const base::TimeTicks start = base::TimeTicks::Now();
  unsent_.Sent("reads", kOne, 1);
  unsent_.Sent("reads", kOne, 1);
  unsent_.Sent("idle", kOne, 1);
  EXPECT_EQ(unsent_.NextStall(kTimeout), start + kTimeout);

  // New binds for a service do not make it look as if it read.
  task_environment_.AdvanceClock(kTimeout - kSecond);
  unsent_.Sent("idle", kTwo, 2);
  unsent_.Update("idle", 2);
  // One of "reads"' two has gone out: it read.
  unsent_.Update("reads", 1);
  EXPECT_TRUE(unsent_.Stalled(kTimeout).empty());
  task_environment_.AdvanceClock(kSecond);
  EXPECT_EQ(unsent_.Stalled(kTimeout), std::vector<std::string>{"idle"});
  EXPECT_EQ(unsent_.NextStall(kTimeout), start + kTimeout);
  task_environment_.AdvanceClock(kTimeout - kSecond);
  EXPECT_EQ(unsent_.Stalled(kTimeout),
            (std::vector<std::string>{"idle", "reads"}));
  // A service whose queue emptied waits no more.
  unsent_.Update("idle", 0);
  EXPECT_EQ(unsent_.Stalled(kTimeout), std::vector<std::string>{"reads"});
}

// A connection that goes takes the binds it asked for that may wait: their
// places among each service's unsent binds, newest 0, and their charge.
TEST_F(UnsentBindsTest, AConnectionThatGoesTakesItsBinds) {
  constexpr ConnectionId kLeaving = 7, kStaying = 8;
  // "a": leaving, staying, leaving, leaving (newest); "b": staying only.
  for (ConnectionId from : {kLeaving, kStaying, kLeaving, kLeaving})
    unsent_.Sent("a", kOne, from);
  unsent_.Sent("b", kOne, kStaying);
  unsent_.Sent("c", kTwo, kLeaving);
  // The oldest of "a" has gone out.
  unsent_.Update("a", 3);
  const auto taken = unsent_.TakeConnection(kLeaving);
  EXPECT_EQ(taken, (std::map<std::string, std::vector<size_t>>{
                       {"a", {1, 0}}, {"c", {0}}}));
  EXPECT_EQ(unsent_.CountForService("a"), 1u);
  EXPECT_EQ(unsent_.CountForService("c"), 0u);
  EXPECT_EQ(unsent_.CountForPeer(kOne), 2u);
  EXPECT_EQ(unsent_.CountForPeer(kTwo), 0u);
  // What stays is still the newest of the queue: one more sent after it.
  unsent_.Sent("a", kTwo, kStaying);
  unsent_.Update("a", 1);
  EXPECT_EQ(unsent_.CountForPeer(kTwo), 1u);
  EXPECT_EQ(unsent_.CountForService("a"), 1u);
  EXPECT_TRUE(unsent_.TakeConnection(kLeaving).empty());
}

}  // namespace
}  // namespace ondrel
