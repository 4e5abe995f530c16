#include "mojo/core/held_input_handles.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "mojo/core/endpoint.h"
#include "mojo/core/endpoint_test_support.h"

namespace mojo::core {
namespace {

using test::Inbox;
using test::RawPeer;
using test::WaitUntilRead;
using test::WriteWithDescriptors;

// A frame of two body bytes announcing |handles| handles.
std::string Frame(uint32_t handles) {
  std::string frame(10, 'x');
  const uint32_t size = 2;
  memcpy(frame.data(), &size, 4);
  memcpy(frame.data() + 4, &handles, 4);
  return frame;
}

// Pipes whose peers send the header of a message with its descriptors and
// hold back the rest. Beyond the process's budget the pipe that holds the
// most (of equals, the one that has held them longest) closes; a message
// that completes gives its descriptors to its reader and is charged no
// more.
TEST(HeldInputHandlesTest, BeyondTheBudgetThePipeHoldingTheMostCloses) {
  static_assert(HeldInputHandles::kBudget == 256);
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::test::ScopedLogCapture log;
  const struct {
    size_t pipe;
    size_t descriptors;  // Announced and sent beside the header; 0: the
                         // rest of the pipe's message follows.
    std::vector<size_t> closed;  // All pipes closed so far.
    size_t held;                 // By the process, after the step.
  } kSteps[] = {
      {0, 100, {}, 100},
      {1, 100, {}, 200},
      {2, 128, {2}, 200},  // The one that reads holds the most.
      {3, 56, {2}, 256},   // Up to the budget.
      {4, 1, {0, 2}, 157},  // Of equals, the one that began first.
      {3, 0, {0, 2}, 101},
      {4, 0, {0, 2}, 100},
  };
  ASSERT_EQ(HeldInputHandles::Get().total(), 0u);
  std::vector<RawPeer> peers(5);
  std::vector<std::unique_ptr<Inbox>> inboxes;
  std::vector<std::string> frames(peers.size());
  for (RawPeer& peer : peers)
    inboxes.push_back(std::make_unique<Inbox>(peer.endpoint));
  size_t closes = 0;
  for (size_t step = 0; step < std::size(kSteps); ++step) {
    const auto& s = kSteps[step];
    SCOPED_TRACE(step);
    env.AdvanceClock(base::Seconds(60));  // Every closure is logged.
    RawPeer& peer = peers[s.pipe];
    if (s.descriptors > 0) {
      frames[s.pipe] = Frame(static_cast<uint32_t>(s.descriptors));
      WriteWithDescriptors(peer.peer, frames[s.pipe].data(), 8, peer.spare[0],
                           s.descriptors);
    } else {
      ASSERT_EQ(write(peer.peer, frames[s.pipe].data() + 8, 2), 2);
      ASSERT_TRUE(inboxes[s.pipe]->Next());
    }
    WaitUntilRead(peer.endpoint->fd());
    for (size_t pipe = 0; pipe < peers.size(); ++pipe) {
      const bool closed = std::find(s.closed.begin(), s.closed.end(),
                                    pipe) != s.closed.end();
      if (closed) {
        EXPECT_TRUE(inboxes[pipe]->WaitUntilClosed()) << pipe;
        EXPECT_EQ(peers[pipe].endpoint->held_input_handles(), 0u) << pipe;
      } else {
        EXPECT_FALSE(peers[pipe].endpoint->read_finished()) << pipe;
      }
    }
    EXPECT_EQ(HeldInputHandles::Get().total(), s.held);
    closes = s.closed.size();
    EXPECT_EQ(log.CountContaining("the most of all pipes, which hold"),
              closes);
  }
  peers.clear();
  EXPECT_EQ(HeldInputHandles::Get().total(), 0u);
}

// An end reads no further descriptors until its client has those of the
// message it read: each message that carries handles is handed over before
// reading goes on. Messages without handles are read many at a time.
TEST(HeldInputHandlesTest, AnEndReadsOneMessageOfDescriptorsAhead) {
  const struct {
    const char* name;
    size_t descriptors;  // Beside each message.
    bool rest_unread_at_first;
  } kCases[] = {
      {"messages with handles", 2, true},
      {"messages without handles", 0, false},
  };
  constexpr size_t kMessages = 4;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawPeer raw;
    const std::string frame = Frame(static_cast<uint32_t>(c.descriptors));
    // All wait in the socket before the end is read.
    for (size_t i = 0; i < kMessages; ++i) {
      WriteWithDescriptors(raw.peer, frame.data(), frame.size(), raw.spare[0],
                           c.descriptors);
    }
    struct Seen {
      std::mutex lock;
      std::vector<int> unread;  // In the socket, as each message arrives.
    };
    auto seen = std::make_shared<Seen>();
    const int fd = raw.endpoint->fd();
    Endpoint::Client client;
    client.on_message = [seen, fd](RawMessage) {
      int unread = 0;
      ioctl(fd, FIONREAD, &unread);
      std::lock_guard<std::mutex> hold(seen->lock);
      seen->unread.push_back(unread);
    };
    raw.endpoint->SetClient(std::move(client));
    WaitUntilRead(fd);
    for (int i = 0; i < 3000; ++i) {
      {
        std::lock_guard<std::mutex> hold(seen->lock);
        if (seen->unread.size() == kMessages)
          break;
      }
      usleep(10000);
    }
    std::lock_guard<std::mutex> hold(seen->lock);
    ASSERT_EQ(seen->unread.size(), kMessages);
    EXPECT_EQ(seen->unread[0],
              c.rest_unread_at_first
                  ? static_cast<int>((kMessages - 1) * frame.size())
                  : 0);
    raw.endpoint->SetClient({});
  }
}

}  // namespace
}  // namespace mojo::core
