// What a message pipe end does when its socket refuses it or its peer
// misbehaves: the pipe closes as if the peer had gone, with a log line that
// says whose doing it was, at most one line per kind every 10 s.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "base/test/open_descriptors.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "mojo/core/endpoint.h"
#include "mojo/core/endpoint_test_support.h"

namespace mojo::core {
namespace {

using test::Inbox;
using test::RawPeer;
using test::WriteWithDescriptors;

class EndpointFaultsTest : public testing::Test {
 protected:
  EndpointFaultsTest() {
    env_.AdvanceClock(base::Seconds(60));  // Past lines of earlier tests.
  }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::test::ScopedLogCapture log_;
};

// A send the system refuses (more descriptors than one write can carry)
// closes the pipe on both sides and says why; the descriptors go.
TEST_F(EndpointFaultsTest, RefusedSendClosesThePipe) {
  const size_t before = base::test::OpenDescriptorCount();
  {
    auto [near_end, far_end] = Endpoint::CreatePair();
    Inbox sender(near_end);
    Inbox receiver(far_end);
    RawMessage message;
    message.bytes = {'x'};
    for (int i = 0; i < 127; ++i) {
      auto [a, b] = Endpoint::CreatePair();
      message.handles.push_back(std::move(a));
      message.handles.push_back(std::move(b));
    }
    near_end->Send(std::move(message));
    EXPECT_TRUE(sender.WaitUntilClosed());
    EXPECT_TRUE(near_end->peer_closed());
    EXPECT_TRUE(receiver.WaitUntilClosed());
    EXPECT_FALSE(receiver.Next());
    EXPECT_EQ(log_.CountContaining(
                  "Closed a message pipe whose send failed: Invalid argument"),
              1u);
    near_end->Close();
    far_end->Close();
  }
  EXPECT_EQ(base::test::OpenDescriptorCount(), before);
}

// Descriptors that this process has no room for are its own shortage, not
// the peer's fault: the message cannot be delivered whole, so the pipe
// closes, and the line says so without blaming the peer.
TEST_F(EndpointFaultsTest, OutOfDescriptorsWhileReadingIsNotThePeersFault) {
  RawPeer raw;
  Inbox inbox(raw.endpoint);
  // The message brings eight descriptors; below the limit only four
  // numbers are free. The read takes those four and is cut short. The few
  // left free until then are for the sanitizers, whose type checks may
  // need a pipe at any time (a cache of what they checked can lose any
  // entry), so the process is out of numbers only for the read itself.
  constexpr size_t kFree = 4;
  const uint32_t frame[3] = {4, 2 * kFree, 0};
  std::vector<base::ScopedFD> numbers;
  for (size_t i = 0; i < kFree; ++i) {
    numbers.emplace_back(dup(0));
    ASSERT_TRUE(numbers.back().is_valid());
  }
  const int limit = numbers.back().get() + 1;
  numbers.clear();
  {
    base::test::ScopedDescriptorLimit scoped_limit(limit);
    WriteWithDescriptors(raw.peer, frame, sizeof(frame), raw.spare[0],
                         2 * kFree);
    EXPECT_TRUE(inbox.WaitUntilClosed());
  }
  EXPECT_FALSE(inbox.Next());
  EXPECT_EQ(raw.endpoint->held_input_handles(), 0u);
  EXPECT_EQ(log_.CountContaining("Closed a message pipe whose message lost "
                                 "its handles: out of descriptors"),
            1u);
  EXPECT_EQ(log_.CountContaining("peer sent"), 0u);
}

// Each kind of fault a peer can cause is logged once per interval for the
// whole process, however many pipes the peer opens; the next line counts
// those held back.
TEST_F(EndpointFaultsTest, PeerFaultsAreLoggedAtALimitedRate) {
  const uint32_t kNotesFlag = kHandleNotesFlag;
  const struct {
    const char* line;
    std::vector<uint32_t> words;  // What the peer sends.
    size_t descriptors;           // Beside the first byte.
  } kCases[] = {
      {"Message pipe peer sent an oversized message", {kMaxMessageBytes + 1, 0},
       0},
      {"Message pipe peer sent a message without its handles", {0, 2}, 0},
      {"Message pipe peer sent more handles than its message carries",
       {4, 0, 0},
       1},
      {"Message pipe peer sent malformed handle notes",
       {4, 1 | kNotesFlag, 0xFFFFFFFF},
       1},
  };
  constexpr size_t kPipes = 20;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    auto fail_pipes = [&](size_t count) {
      for (size_t i = 0; i < count; ++i) {
        RawPeer raw;
        Inbox inbox(raw.endpoint);
        WriteWithDescriptors(raw.peer, c.words.data(),
                             c.words.size() * sizeof(uint32_t), raw.spare[0],
                             c.descriptors);
        EXPECT_TRUE(inbox.WaitUntilClosed());
      }
    };
    log_.Clear();
    fail_pipes(kPipes);
    EXPECT_EQ(log_.CountContaining(c.line), 1u);
    env_.AdvanceClock(base::Seconds(11));
    fail_pipes(1);
    EXPECT_EQ(log_.CountContaining(c.line), 2u);
    EXPECT_EQ(log_.CountContaining(" (19 more since the last line)"), 1u);
  }
}

}  // namespace
}  // namespace mojo::core
