/*
 * Feeds an AckTracker chosen frame numbers and compares the completions it runs, in value and
 * order, with an expected list. Completions hands out callbacks that append to one shared log, so
 * the log shows both which sends finished and in what sequence. Each test records sends with
 * consecutive numbers, as AddRecord's CHECK demands, then answers frames or resets. Between them
 * the tests cover stray and repeated answers, wrapping of the 16-bit numbers, room and byte
 * accounting, and a callback that sends again.
 */
#include "iot_services/usb_dock/link/ack_tracker.h"

#include <optional>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

// Records each completion as "<name>:true" or "<name>:false".
class Completions {
 public:
  // The callback holds a pointer to log_ but its own copy of the name, so this object must stay in
  // place for as long as a callback may run. Destroying a tracker runs none: its destructor only
  // drops the records.
  AckTracker::DoneCallback For(const std::string& name) {
    return base::BindOnce(
        [](std::vector<std::string>* log, std::string name, bool success) {
          log->push_back(name + (success ? ":true" : ":false"));
        },
        &log_, name);
  }
  const std::vector<std::string>& log() const { return log_; }

 private:
  std::vector<std::string> log_;
};

TEST(AckTrackerTest, AnswersCompleteEachSendOnce) {
  struct Answer {
    uint16_t seq;
    bool ack;
  };
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    std::vector<std::string> expected;
  };
  // One send of frames 1 and 2, one of frame 3.
  const Case cases[] = {
      {"all acked", {{1, true}, {2, true}, {3, true}}, {"a:true", "b:true"}},
      {"acks out of order", {{3, true}, {2, true}, {1, true}},
       {"b:true", "a:true"}},
      {"nack of first frame fails at once, later ack runs nothing",
       {{1, false}, {2, true}},
       {"a:false"}},
      {"nack after ack", {{1, true}, {2, false}}, {"a:false"}},
      {"incomplete send stays pending", {{1, true}, {3, true}}, {"b:true"}},
      {"repeated ack does not finish a send", {{1, true}, {1, true}}, {}},
  };
  // Each case gets a fresh tracker, so the numbers 1 to 3 can be used again. Sends still pending
  // at the end of a case leave no entry in the log.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AckTracker tracker;
    Completions completions;
    tracker.AddRecord(1, 2, 1, completions.For("a"));
    tracker.AddRecord(3, 3, 1, completions.For("b"));
    for (const Answer& answer : c.answers) {
      if (answer.ack)
        tracker.Ack(answer.seq);
      else
        tracker.Nack(answer.seq);
    }
    EXPECT_EQ(completions.log(), c.expected);
  }
}

TEST(AckTrackerTest, AnswersNoSendHoldsAreIgnored) {
  AckTracker tracker;
  Completions completions;
  EXPECT_EQ(tracker.Ack(7), AckTracker::Result::kNotPending);
  EXPECT_EQ(tracker.Nack(7), AckTracker::Result::kNotPending);

  tracker.AddRecord(5, 6, 1, completions.For("a"));
  // Frame 9 was never sent: it must not fail the send of frames 5 and 6.
  EXPECT_EQ(tracker.Nack(9), AckTracker::Result::kNotPending);
  // Behind the oldest frame, the distance wraps: 4 - 5 gives 65535 in 16 bits, so the number
  // unwraps to 65540, past the next frame to be recorded (7).
  EXPECT_EQ(tracker.Ack(4), AckTracker::Result::kNotPending);
  EXPECT_TRUE(completions.log().empty());
  EXPECT_EQ(tracker.Ack(5), AckTracker::Result::kMatched);
  EXPECT_EQ(tracker.Ack(6), AckTracker::Result::kMatched);
  EXPECT_EQ(completions.log(), std::vector<std::string>({"a:true"}));
  EXPECT_TRUE(tracker.empty());
}

TEST(AckTrackerTest, NumberingWrapsFrom65535ToZero) {
  AckTracker tracker;
  Completions completions;
  tracker.AddRecord(65534, 65534, 1, completions.For("a"));
  // Unwrapped, this send is 65535 to 65537: the 16-bit difference 1 - 65535 is 2, which makes
  // three frames. The send after it begins at 65538, which is 2 on the wire.
  tracker.AddRecord(65535, 1, 1, completions.For("b"));  // frames 65535, 0, 1
  tracker.AddRecord(2, 2, 1, completions.For("c"));

  // Frame 0 belongs to the send that began at 65535, not to the one at 2.
  tracker.Ack(0);
  tracker.Ack(1);
  EXPECT_TRUE(completions.log().empty());
  tracker.Ack(65535);
  EXPECT_EQ(completions.log(), std::vector<std::string>({"b:true"}));
  tracker.Ack(2);
  tracker.Ack(65534);
  EXPECT_EQ(completions.log(),
            std::vector<std::string>({"b:true", "c:true", "a:true"}));
  EXPECT_TRUE(tracker.empty());
  // The numbering continues after the wrap.
  tracker.AddRecord(3, 3, 1, completions.For("d"));
  // The next unwrapped number was 65539, whose low 16 bits are 3, so AddRecord accepted 3 as the
  // continuation.
  tracker.Ack(3);
  EXPECT_EQ(completions.log().back(), "d:true");
}

TEST(AckTrackerTest, ResetFailsPendingSendsInOrderAndRestartsNumbering) {
  AckTracker tracker;
  Completions completions;
  tracker.AddRecord(10, 11, 1, completions.For("a"));
  tracker.AddRecord(12, 12, 1, completions.For("b"));
  tracker.AddRecord(13, 20, 1, completions.For("c"));
  tracker.Nack(12);  // b already failed: not run again
  tracker.Reset();
  // The refused send comes first because it failed before the reset; the other two follow in the
  // order of their first frames.
  EXPECT_EQ(completions.log(),
            std::vector<std::string>({"b:false", "a:false", "c:false"}));
  EXPECT_TRUE(tracker.empty());
  // After a reset any number may start the next record.
  tracker.AddRecord(100, 100, 1, completions.For("d"));
  // Without the reset, AddRecord would have demanded 21, the number after 20, and its CHECK would
  // have ended the process.
  tracker.Ack(100);
  EXPECT_EQ(completions.log().back(), "d:true");
}

// A send dockd refused, with a frame it never answers, must not keep its
// numbers: else the numbering runs out 65,534 sends later.
TEST(AckTrackerTest, ARefusedSendFreesItsNumbersAtOnce) {
  AckTracker tracker;
  Completions completions;
  tracker.AddRecord(1, 2, 1, completions.For("refused"));
  tracker.AddRecord(3, 3, 1, completions.For("next"));
  EXPECT_EQ(tracker.Nack(1), AckTracker::Result::kMatched);
  // The refused send's other frame belongs to no send now.
  EXPECT_EQ(tracker.Ack(2), AckTracker::Result::kNotPending);
  EXPECT_EQ(completions.log(), std::vector<std::string>({"refused:false"}));
  EXPECT_EQ(tracker.Ack(3), AckTracker::Result::kMatched);
  EXPECT_EQ(completions.log().back(), "next:true");

  // Frame 2 is never answered; sends go on through several wraps.
  int completed = 0;
  for (uint32_t i = 0; i < 3 * 65536; ++i) {
    const uint16_t seq = static_cast<uint16_t>(4 + i);
    // Asserted before AddRecord, whose own CHECK would abort the whole test program if the numbers
    // ran out. Each send is acknowledged before the next, so no numbers are taken here.
    ASSERT_TRUE(tracker.HasRoomFor(1)) << "send " << i;
    tracker.AddRecord(seq, seq, 1,
                      base::BindOnce([](int* completed, bool ok) {
                        *completed += ok;
                      }, &completed));
    ASSERT_EQ(tracker.Ack(seq), AckTracker::Result::kMatched);
  }
  EXPECT_EQ(completed, 3 * 65536);
  EXPECT_TRUE(tracker.empty());
}

TEST(AckTrackerTest, ResetFailsSendsInTheOrderTheyWereMadeAcrossTheWrap) {
  AckTracker tracker;
  Completions completions;
  tracker.AddRecord(65534, 65535, 1, completions.For("a"));
  tracker.AddRecord(0, 0, 1, completions.For("b"));
  tracker.AddRecord(1, 3, 1, completions.For("c"));
  // Unwrapped, the sends begin at 65534, 65536 and 65537. Sorted by their wire numbers, "b" and
  // "c" would come before "a".
  tracker.Reset();
  EXPECT_EQ(completions.log(),
            std::vector<std::string>({"a:false", "b:false", "c:false"}));
}

TEST(AckTrackerTest, PendingBytesAreThoseOfTheSendsNotFinished) {
  AckTracker tracker;
  Completions completions;
  tracker.AddRecord(1, 1, 100, completions.For("a"));
  tracker.AddRecord(2, 3, 50, completions.For("b"));
  tracker.AddRecord(4, 4, 7, completions.For("c"));
  EXPECT_EQ(tracker.pending_bytes(), 157u);
  // A send's bytes count in full until it finishes: acknowledging one of its two frames takes
  // nothing off.
  tracker.Ack(2);  // half of b
  EXPECT_EQ(tracker.pending_bytes(), 157u);
  tracker.Ack(1);
  EXPECT_EQ(tracker.pending_bytes(), 57u);
  // The refusal removes all 50 bytes of b, although only one of its frames was refused: 57 - 50 =
  // 7.
  tracker.Nack(3);
  EXPECT_EQ(tracker.pending_bytes(), 7u);
  tracker.Ack(3);  // already failed
  EXPECT_EQ(tracker.pending_bytes(), 7u);
  tracker.Reset();
  EXPECT_EQ(tracker.pending_bytes(), 0u);
  EXPECT_EQ(completions.log(),
            std::vector<std::string>({"a:true", "b:false", "c:false"}));
}

TEST(AckTrackerTest, RoomIsTheNumbersPendingSendsDoNotHold) {
  AckTracker tracker;
  Completions completions;
  EXPECT_TRUE(tracker.HasRoomFor(65536));
  EXPECT_FALSE(tracker.HasRoomFor(65537));
  tracker.AddRecord(10, 11, 1, completions.For("a"));
  // Frames 10 and 11 are taken, which leaves 65536 - 2 = 65534. Once both are acknowledged no
  // record is left, and the full range is free again.
  EXPECT_TRUE(tracker.HasRoomFor(65534));
  EXPECT_FALSE(tracker.HasRoomFor(65535));
  tracker.Ack(10);
  tracker.Ack(11);
  EXPECT_TRUE(tracker.HasRoomFor(65536));
}

TEST(AckTrackerTest, CompletionMaySendAgain) {
  AckTracker tracker;
  std::vector<std::string> log;
  // The tracker erases the finished record before it runs the callback, so the nested AddRecord
  // meets a consistent map and continues the numbering at 2.
  tracker.AddRecord(1, 1, 1, base::BindOnce(
                [](AckTracker* tracker, std::vector<std::string>* log, bool) {
                  log->push_back("a");
                  tracker->AddRecord(2, 2, 1, base::BindOnce(
                                [](std::vector<std::string>* log, bool ok) {
                                  log->push_back(ok ? "b:true" : "b:false");
                                },
                                log));
                },
                &tracker, &log));
  tracker.Ack(1);
  tracker.Ack(2);
  EXPECT_EQ(log, std::vector<std::string>({"a", "b:true"}));
}

}  // namespace
}  // namespace ondrel
