// What a bounded remote set keeps for each peer and for all, and what it
// closes.
#include "mojo/public/cpp/bindings/bounded_remote_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/test/run_until.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/test/mojom/test_types.mojom.h"

namespace mojo {
namespace {

using test::mojom::ResponseStream;

// One observer's end: notes when the set closes its pipe.
class Observer : public ResponseStream {
 public:
  // The remote end is made at once and parked in pending_ until TakeRemote moves it out, so each
  // observer has one remote to give to a set.
  Observer() {
    pending_ = receiver_.BindNewPipeAndPassRemote();
    // The handler writes through a plain pointer to closed. That member is declared before
    // receiver_, so it is destroyed after the receiver and its handler.
    receiver_.set_disconnect_handler(
        base::BindOnce([](bool* closed) { *closed = true; }, &closed));
  }
  void Read(ReadCallback callback) override {}
  PendingRemote<ResponseStream> TakeRemote() { return std::move(pending_); }
  // Drops the observer's own end, which the set sees as its peer going away.
  void Close() { receiver_.reset(); }

  bool closed = false;

 private:
  Receiver<ResponseStream> receiver_{this};
  PendingRemote<ResponseStream> pending_;
};

class BoundedRemoteSetTest : public testing::Test {
 protected:
  // Mock time lets the logging test step over the log interval without waiting; the IO main thread
  // can watch the pipes' sockets itself.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
};

TEST_F(BoundedRemoteSetTest, KeepsWhatEachPeerAndAllMayHold) {
  // Observers are added in the order of |peers| (the maker of the pipe
  // each came through, {user, process}; none when it could not be read);
  // |kept| are those open at the end. 2 a process, 4 in all.
  const std::optional<MakerIds> unreadable;
  // Other processes of this process's own user.
  const MakerIds own = OwnMakerIds();
  // Shares this process's user but not its process id: the cases pass 1 to 4, never 0.
  const auto sibling = [&own](int n) {
    return std::optional<MakerIds>(MakerIds{own.user, own.process + n});
  };
  // The indices in |kept| count positions in |peers|. In the third case four pipes of user 1 fill
  // the set. The first {2, 1} closes index 3 and the second closes index 2, since user 1 still
  // holds the most (3 against 1). Then both users hold 2, so {2, 2} is refused, leaving 0, 1, 4
  // and 5.
  const struct {
    const char* name;
    std::vector<std::optional<MakerIds>> peers;
    std::vector<size_t> kept;
  } cases[] = {
      {"a process's third is refused", {{{1, 1}}, {{1, 1}}, {{1, 1}}, {{2, 1}}},
       {0, 1, 3}},
      {"many pipes of one process count as one peer",
       {{{1, 0}}, {{2, 1}}, {{2, 1}}, {{2, 1}}, {{2, 1}}},
       {0, 1, 2}},
      {"another user displaces the newest of the user holding the most",
       {{{1, 1}}, {{1, 2}}, {{1, 3}}, {{1, 4}}, {{2, 1}}, {{2, 1}}, {{2, 2}}},
       {0, 1, 4, 5}},
      {"a process of the user holding the most is refused",
       {{{1, 1}}, {{1, 1}}, {{1, 2}}, {{2, 1}}, {{1, 3}}},
       {0, 1, 2, 3}},
      {"a user holding as many as any other is refused",
       {{{1, 1}}, {{2, 1}}, {{3, 1}}, {{4, 1}}, {{1, 2}}},
       {0, 1, 2, 3}},
      {"an unreadable maker is one peer, apart from every known one",
       {unreadable, unreadable, {{0, 0}}, {{0, 0}}, unreadable},
       {0, 1, 2, 3}},
      {"this process is a user of its own, apart from its user's others",
       {sibling(1), sibling(2), sibling(3), sibling(4), own},
       {0, 1, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    BoundedRemoteSet<ResponseStream> set("test observer",
                                         {.per_peer = 2, .in_all = 4});
    std::vector<std::unique_ptr<Observer>> observers;
    for (const std::optional<MakerIds>& peer : c.peers) {
      // Held by pointer, since the receiver and its disconnect handler keep addresses inside the
      // observer, which must not move as the vector grows.
      observers.push_back(std::make_unique<Observer>());
      // The result is not looked at here: a refusal shows as a closed pipe, just like a later
      // displacement.
      set.Add(peer, observers.back()->TakeRemote());
    }
    // Checked before any task has run, so refusals and displacements must take effect inside Add
    // itself, in the set and its quota alike.
    EXPECT_EQ(set.size(), c.kept.size());
    EXPECT_EQ(set.quota().size(), c.kept.size());
    std::vector<size_t> expected_closed;
    // Everything not in |kept|, in ascending order like |closed| below, so the two vectors can be
    // compared directly.
    for (size_t i = 0; i < observers.size(); ++i) {
      if (std::find(c.kept.begin(), c.kept.end(), i) == c.kept.end())
        expected_closed.push_back(i);
    }
    std::vector<size_t> closed;
    // Observers learn of a closed pipe only from a task, so the loop has to run. The test is >= so
    // that one closure too many ends the wait and fails the comparison below.
    ASSERT_TRUE(base::test::RunUntilWithin([&] {
      closed.clear();
      for (size_t i = 0; i < observers.size(); ++i) {
        if (observers[i]->closed) closed.push_back(i);
      }
      return closed.size() >= expected_closed.size();
    }));
    // Gives closures beyond the expected ones time to arrive; without it the wait could end just
    // before a wrong one.
    task_environment_.RunUntilIdle();
    EXPECT_EQ(closed, expected_closed);
    EXPECT_EQ(set.size(), c.kept.size());
  }
}

TEST_F(BoundedRemoteSetTest, ARemoteWhosePipeClosesLeavesAndFreesItsRoom) {
  // With room for one per peer, the second Add can only succeed if the first remote's place was
  // given back.
  BoundedRemoteSet<ResponseStream> set("test observer",
                                       {.per_peer = 1, .in_all = 4});
  const MakerIds maker{1, 1};
  Observer first;
  ASSERT_TRUE(set.Add(maker, first.TakeRemote()));
  first.Close();
  ASSERT_TRUE(base::test::RunUntilWithin([&] { return set.empty(); }));
  EXPECT_EQ(set.quota().held_by(QuotaPeer(maker)), 0u);
  Observer second;
  EXPECT_TRUE(set.Add(maker, second.TakeRemote()));
}

TEST_F(BoundedRemoteSetTest, RefusalsAndClosuresAreLoggedAtALimitedRate) {
  base::test::ScopedLogCapture log;
  BoundedRemoteSet<ResponseStream> set("test observer",
                                       {.per_peer = 2, .in_all = 3});
  std::vector<std::unique_ptr<Observer>> observers;
  // Each of its own user.
  const auto add = [&](uid_t user) {
    // Kept to the end of the test, since an observer that went away would close its pipe and free
    // room.
    observers.push_back(std::make_unique<Observer>());
    return set.Add(MakerIds{user, 1}, observers.back()->TakeRemote())
        .has_value();
  };
  ASSERT_TRUE(add(1));
  ASSERT_TRUE(add(1));
  EXPECT_FALSE(add(1));
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Refused a test observer and closed its pipe: its "
                           "process has 2 (at most 2)"));
  ASSERT_TRUE(add(2));
  ASSERT_TRUE(add(2));  // Peer 1's newest goes.
  // The displacement fell within the interval of the first line, so it was only counted; it
  // appears below as "1 more".
  EXPECT_EQ(log.CountContaining("test observer"), 1u);

  const base::TimeDelta interval =
      BoundedRemoteSet<ResponseStream>::kLogInterval;
  task_environment_.AdvanceClock(interval);
  // Users 1 and 2 hold 1 and 2 of the 3, so user 2 gives one up and each of the three users ends
  // with one.
  ASSERT_TRUE(add(3));  // Peer 2's newest goes.
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_WARNING,
      "Closed the newest test observer of a user that has 2, the most, to "
      "keep another user's: 3 are kept (at most 3) (1 more since the last "
      "line)"));

  task_environment_.AdvanceClock(interval);
  // User 1 is below its own bound of 2 but holds as many as the others, so the bound for all
  // refuses it.
  EXPECT_FALSE(add(1));
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_WARNING,
      "Refused a test observer and closed its pipe: 3 are kept (at most 3)"));
  EXPECT_EQ(log.CountContaining("test observer"), 3u);
}

}  // namespace
}  // namespace mojo
