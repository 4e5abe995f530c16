#include "mojo/core/endpoint.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/file_util.h"
#include "base/test/open_descriptors.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "mojo/core/buffer_pool.h"
#include "mojo/core/endpoint_test_support.h"
#include "mojo/public/cpp/platform/platform_handle.h"
#include "mojo/public/cpp/system/invitation.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "mojo/test/child_process.h"

namespace mojo::core {
namespace {

using test::Inbox;
using test::RawPeer;
using test::WriteWithDescriptors;
using test::WaitUntilRead;

RawMessage Text(const std::string& text) {
  RawMessage message;
  message.bytes.assign(text.begin(), text.end());
  return message;
}

TEST(EndpointTest, QueuesUntilReadAndKeepsOrder) {
  auto [a, b] = Endpoint::CreatePair();
  for (int i = 0; i < 100; ++i)
    a->Send(Text("m" + std::to_string(i)));
  a->Close();
  Inbox inbox(b);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(inbox.NextText(), "m" + std::to_string(i));
  EXPECT_FALSE(inbox.Next());  // Peer closed after the last message.
}

TEST(EndpointTest, LargeMessageArrivesWhole) {
  auto [a, b] = Endpoint::CreatePair();
  RawMessage big;
  big.bytes.resize(64u * 1024 * 1024);
  for (size_t i = 0; i < big.bytes.size(); i += 4096)
    big.bytes[i] = static_cast<uint8_t>(i / 4096);
  a->Send(std::move(big));  // Far more than the socket buffer: never blocks.
  a->Send(Text("after"));
  Inbox inbox(b);
  auto received = inbox.Next();
  ASSERT_TRUE(received);
  ASSERT_EQ(received->bytes.size(), 64u * 1024 * 1024);
  for (size_t i = 0; i < received->bytes.size(); i += 4096)
    ASSERT_EQ(received->bytes[i], static_cast<uint8_t>(i / 4096));
  EXPECT_EQ(inbox.NextText(), "after");
}

// Large bodies are read straight into their own buffers, small ones out of
// the shared read buffer: any mix keeps order, bytes and handles.
TEST(EndpointTest, LargeAndSmallMessagesKeepBytesHandlesAndOrder) {
  const struct {
    size_t bytes;
    size_t handles;
  } kMessages[] = {{100, 0}, {70 * 1024, 1}, {10, 0}, {1 << 20, 0},
                   {200 * 1024, 2}, {5, 1}, {64 * 1024, 0}, {0, 0}};
  auto [a, b] = Endpoint::CreatePair();
  std::vector<EndpointPtr> kept_ends;
  for (size_t m = 0; m < std::size(kMessages); ++m) {
    RawMessage message;
    for (size_t i = 0; i < kMessages[m].bytes; ++i)
      message.bytes.push_back(static_cast<uint8_t>(i * 7 + m));
    for (size_t h = 0; h < kMessages[m].handles; ++h) {
      auto [near_end, far_end] = Endpoint::CreatePair();
      kept_ends.push_back(near_end);
      message.handles.push_back(far_end);
    }
    a->Send(std::move(message));
  }
  Inbox inbox(b);
  size_t next_kept = 0;
  for (size_t m = 0; m < std::size(kMessages); ++m) {
    SCOPED_TRACE(m);
    auto received = inbox.Next();
    ASSERT_TRUE(received);
    ASSERT_EQ(received->bytes.size(), kMessages[m].bytes);
    for (size_t i = 0; i < kMessages[m].bytes; ++i)
      ASSERT_EQ(received->bytes[i], static_cast<uint8_t>(i * 7 + m)) << i;
    ASSERT_EQ(received->handles.size(), kMessages[m].handles);
    for (EndpointPtr& handle : received->handles) {
      ASSERT_TRUE(handle);
      kept_ends[next_kept++]->Send(Text("through"));
      EXPECT_EQ(Inbox(handle).NextText(), "through");
    }
  }
}

TEST(EndpointTest, PassedEndsKeepMessagesQueuedOnEitherSide) {
  // |sender| has a backlog in its user-space queue and |receiver| holds a
  // message already read into this process; both ends travel on.
  auto [sender, receiver] = Endpoint::CreatePair();
  const std::string backlog(4 * 1024 * 1024, 'x');
  std::deque<RawMessage> already_read;
  already_read.push_back(Text("zeroth"));
  receiver->Requeue(std::move(already_read));
  sender->Send(Text("first"));
  sender->Send(Text(backlog));

  auto [carrier_in, carrier_out] = Endpoint::CreatePair();
  RawMessage carry;
  carry.handles = {sender, receiver};
  carrier_in->Send(std::move(carry));
  sender.reset();
  receiver.reset();

  Inbox carrier(carrier_out);
  auto message = carrier.Next();
  ASSERT_TRUE(message);
  ASSERT_EQ(message->handles.size(), 2u);
  message->handles[0]->Send(Text("third"));
  Inbox inbox(message->handles[1]);
  EXPECT_EQ(inbox.NextText(), "zeroth");
  EXPECT_EQ(inbox.NextText(), "first");
  EXPECT_EQ(inbox.NextText(), backlog);
  EXPECT_EQ(inbox.NextText(), "third");
}

// Held writes reach the socket only when released (or when the end
// closes or travels on), in order, with each message's handles.
TEST(EndpointTest, HeldWritesGoOutWhenReleased) {
  auto unread = [](int fd) {
    int bytes = 0;
    ioctl(fd, FIONREAD, &bytes);
    return bytes;
  };
  auto [a, b] = Endpoint::CreatePair();
  auto [near_end, far_end] = Endpoint::CreatePair();
  a->HoldWrites();
  for (int i = 0; i < 150; ++i) {
    RawMessage message = Text("m" + std::to_string(i));
    // Handles in the middle of a run of plain messages.
    if (i == 70)
      message.handles.push_back(far_end);
    a->Send(std::move(message));
  }
  EXPECT_EQ(unread(b->fd()), 0);
  a->ReleaseWrites();
  EXPECT_GT(unread(b->fd()), 150 * 8);
  Inbox inbox(b);
  for (int i = 0; i < 150; ++i) {
    auto message = inbox.Next();
    ASSERT_TRUE(message);
    EXPECT_EQ(std::string(message->bytes.begin(), message->bytes.end()),
              "m" + std::to_string(i));
    ASSERT_EQ(message->handles.size(), i == 70 ? 1u : 0u);
    if (i == 70) {
      near_end->Send(Text("through"));
      EXPECT_EQ(Inbox(message->handles[0]).NextText(), "through");
    }
  }

  // Closing writes what is held, then closes.
  a->HoldWrites();
  a->Send(Text("last"));
  a->Close();
  EXPECT_EQ(inbox.NextText(), "last");
  EXPECT_FALSE(inbox.Next());
}

// A peer that does not read: the chosen messages with handles that wait
// unsent go, their ends closed; one the socket has begun to take is not
// among them; the rest arrive in order, their handles working.
TEST(EndpointTest, ChosenUnsentMessagesWithHandlesAreDiscarded) {
  auto [a, b] = Endpoint::CreatePair();
  const auto with_end = [&a](const std::string& text,
                             std::vector<EndpointPtr>& near_ends) {
    auto [near_end, far_end] = Endpoint::CreatePair();
    near_ends.push_back(near_end);
    RawMessage message = Text(text);
    message.handles.push_back(far_end);
    a->Send(std::move(message));
  };
  // More than the socket takes: the socket has begun it, its end is
  // passed.
  std::vector<EndpointPtr> begun;
  with_end(std::string(4 * 1024 * 1024, 'x'), begun);
  std::vector<EndpointPtr> near_ends;
  for (int i = 0; i < 6; ++i) {
    with_end("h" + std::to_string(i), near_ends);
    a->Send(Text("p" + std::to_string(i)));
  }
  ASSERT_EQ(a->queued_send_handles(), 6u);
  // h5 is place 0, h0 place 5; place 9 names none.
  EXPECT_EQ(a->DiscardUnsentWithHandles({0, 3, 5, 9}), 3u);
  EXPECT_EQ(a->queued_send_handles(), 3u);
  for (int dropped : {0, 2, 5}) {
    SCOPED_TRACE(dropped);
    EXPECT_TRUE(Inbox(near_ends[dropped]).WaitUntilClosed());
  }
  Inbox inbox(b);
  auto first = inbox.Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes.size(), 4u * 1024 * 1024);
  EXPECT_EQ(first->handles.size(), 1u);
  for (const std::string text :
       {"p0", "h1", "p1", "p2", "h3", "p3", "h4", "p4", "p5"}) {
    auto message = inbox.Next();
    ASSERT_TRUE(message);
    ASSERT_EQ(std::string(message->bytes.begin(), message->bytes.end()), text);
    if (text[0] != 'h') continue;
    ASSERT_EQ(message->handles.size(), 1u);
    near_ends[text[1] - '0']->Send(Text("through"));
    EXPECT_EQ(Inbox(message->handles[0]).NextText(), "through");
  }
  EXPECT_EQ(a->queued_send_handles(), 0u);
}

TEST(EndpointTest, HeldWritesTravelWithTheEnd) {
  auto [a, b] = Endpoint::CreatePair();
  a->HoldWrites();
  a->Send(Text("held"));
  auto [carrier_in, carrier_out] = Endpoint::CreatePair();
  RawMessage carry;
  carry.handles = {a};
  carrier_in->Send(std::move(carry));
  a.reset();
  Inbox carrier(carrier_out);
  auto message = carrier.Next();
  ASSERT_TRUE(message);
  ASSERT_EQ(message->handles.size(), 1u);
  message->handles[0]->Send(Text("after"));
  Inbox inbox(b);
  EXPECT_EQ(inbox.NextText(), "held");
  EXPECT_EQ(inbox.NextText(), "after");
}

TEST(EndpointTest, RequeuedMessagesComeFirst) {
  auto [a, b] = Endpoint::CreatePair();
  a->Send(Text("2"));
  std::deque<RawMessage> taken;
  taken.push_back(Text("1"));
  b->Requeue(std::move(taken));
  Inbox inbox(b);
  EXPECT_EQ(inbox.NextText(), "1");
  EXPECT_EQ(inbox.NextText(), "2");
}

// A client is called without the endpoint's lock, so a new client set
// from another thread waits for a call under way: the old client hears
// nothing once SetClient has returned.
TEST(EndpointTest, SetClientWaitsForACallUnderWay) {
  auto [a, b] = Endpoint::CreatePair();
  std::promise<void> in_call;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto calls_to_first = std::make_shared<std::atomic<int>>(0);
  Endpoint::Client first;
  first.on_message = [calls_to_first, &in_call, released](RawMessage) {
    if ((*calls_to_first)++ == 0) {
      in_call.set_value();
      released.wait();
    }
  };
  b->SetClient(std::move(first));
  a->Send(Text("1"));
  ASSERT_EQ(in_call.get_future().wait_for(std::chrono::seconds(30)),
            std::future_status::ready);

  std::atomic<bool> replaced{false};
  std::optional<Inbox> second;
  std::thread replacer([&, b = b] {
    second.emplace(b);
    replaced = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(replaced.load());
  release.set_value();
  replacer.join();
  const int heard_by_first = calls_to_first->load();
  a->Send(Text("2"));
  EXPECT_EQ(second->NextText(), "2");
  EXPECT_EQ(calls_to_first->load(), heard_by_first);
}

// A client may hand its end to a new client from inside its own call; that
// call does not wait for itself.
TEST(EndpointTest, ClientReplacesItselfFromInsideItsCall) {
  auto [a, b] = Endpoint::CreatePair();
  std::optional<Inbox> next;
  std::promise<void> replaced;
  Endpoint::Client first;
  first.on_message = [&next, &replaced, b = b](RawMessage) {
    next.emplace(b);
    replaced.set_value();
  };
  b->SetClient(std::move(first));
  a->Send(Text("1"));
  ASSERT_EQ(replaced.get_future().wait_for(std::chrono::seconds(30)),
            std::future_status::ready);
  a->Send(Text("2"));
  EXPECT_EQ(next->NextText(), "2");
}

// A frame cut anywhere arrives whole: each piece is read in a pass of its
// own, so a partial frame is kept across passes, a drained buffer is given
// back between them, and bodies on either side of the size that is read
// straight into the message's own buffer keep their bytes and order.
TEST(EndpointTest, FramesCutAcrossReadPassesArriveWhole) {
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    size_t piece;
  };
  const Case cases[] = {
      {"headers cut", {0, 1, 100}, 3},
      {"cut at and after a header", {5, 17, 300}, 8},
      {"cut after a header", {5, 17, 300}, 9},
      {"many frames per piece", std::vector<size_t>(200, 10), 1000},
      {"around the direct-read size, small pieces",
       {64 * 1024 - 9, 64 * 1024 - 8, 64 * 1024, 100 * 1024, 3},
       4096},
      {"around the direct-read size, large pieces",
       {64 * 1024 - 9, 64 * 1024 - 8, 64 * 1024, 100 * 1024, 3},
       64 * 1024 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> bodies;
    std::string stream;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      bodies.emplace_back(c.sizes[i], static_cast<char>('a' + i % 26));
      const uint32_t prefix[2] = {static_cast<uint32_t>(c.sizes[i]), 0};
      stream.append(reinterpret_cast<const char*>(prefix), sizeof(prefix));
      stream += bodies.back();
    }
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EndpointPtr endpoint = Endpoint::Adopt(fds[0]);
    Inbox inbox(endpoint);
    for (size_t at = 0; at < stream.size(); at += c.piece) {
      const size_t length = std::min(c.piece, stream.size() - at);
      ASSERT_EQ(write(fds[1], stream.data() + at, length),
                static_cast<ssize_t>(length));
      WaitUntilRead(fds[0]);
    }
    for (const std::string& body : bodies) EXPECT_EQ(inbox.NextText(), body);
    close(fds[1]);
    EXPECT_FALSE(inbox.Next());
  }
}

TEST(EndpointTest, MalformedFramesClosePipe) {
  struct Case {
    const char* name;
    uint32_t num_bytes;
    uint32_t num_handles;
  };
  const Case cases[] = {
      {"oversized", kMaxMessageBytes + 1, 0},
      {"too many handles", 4, kMaxMessageHandles + 1},
      {"handles missing", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EndpointPtr endpoint = Endpoint::Adopt(fds[0]);
    uint32_t prefix[2] = {c.num_bytes, c.num_handles};
    ASSERT_EQ(write(fds[1], prefix, sizeof(prefix)), 8);
    char filler[4] = {};
    ASSERT_EQ(write(fds[1], filler, sizeof(filler)), 4);
    Inbox inbox(endpoint);
    EXPECT_FALSE(inbox.Next());
    close(fds[1]);
  }
}

// The memory held for a message still arriving grows with its bytes, not
// with what its header claims: at most twice what has come, so that a
// peer that opens many pipes and sends a header on each gains nothing.
TEST(EndpointTest, MemoryForAMessageGrowsWithItsBytes) {
  const struct {
    const char* name;
    uint32_t claimed;
    std::vector<size_t> pieces;  // Sent one after the other.
  } kCases[] = {
      {"a header alone, the largest", kMaxMessageBytes, {}},
      {"a header alone, read straight into the message", 64 * 1024, {}},
      {"a header alone, read into the pipe's buffer", 64 * 1024 - 1, {}},
      {"a header and a little", kMaxMessageBytes, {1000, 70 * 1000}},
      {"a header and a little, in the pipe's buffer", 64 * 1024 - 1,
       {1, 100, 1000}},
      {"the largest, in growing pieces", kMaxMessageBytes,
       {64 * 1024, 512 * 1024, 3 << 20}},
      {"a whole message, in pieces", 3 << 20,
       {100, 64 * 1024, 1 << 20, (3 << 20) - (1 << 20) - 64 * 1024 - 100}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    BufferPool::ClearForTesting();  // Buffers kept are sized as they were.
    RawPeer raw;
    Inbox inbox(raw.endpoint);
    const uint32_t header[2] = {c.claimed, 0};
    ASSERT_EQ(write(raw.peer, header, sizeof(header)), 8);
    WaitUntilRead(raw.endpoint->fd());
    EXPECT_LE(raw.endpoint->held_input_bytes(), 2 * sizeof(header));
    size_t sent = 0;
    for (size_t piece : c.pieces) {
      const std::string bytes(piece, 'x');
      ASSERT_TRUE(base::WriteFileDescriptor(raw.peer, bytes));
      WaitUntilRead(raw.endpoint->fd());
      sent += piece;
      if (sent < c.claimed) {
        EXPECT_LE(raw.endpoint->held_input_bytes(),
                  2 * (sizeof(header) + sent))
            << sent;
      }
    }
    if (sent == c.claimed) {
      EXPECT_EQ(inbox.NextText(), std::string(sent, 'x'));
    }
    shutdown(raw.peer, SHUT_WR);
    EXPECT_FALSE(inbox.Next());
    // A message that cannot complete is let go with the peer.
    EXPECT_EQ(raw.endpoint->held_input_bytes(), 0u);
  }
}

// Descriptors travel beside the first byte of their message: no more than
// the message being read announces may wait unclaimed. More closes the
// pipe and lets every one of them go, while the sender still holds its own.
TEST(EndpointTest, DescriptorsBeyondTheMessageBeingReadClosePipe) {
  struct Send {
    size_t bytes;
    size_t descriptors;
  };
  const struct {
    const char* name;
    uint32_t num_bytes;
    uint32_t num_handles;
    std::vector<Send> sends;  // The first carries the header.
    bool closed;
  } kCases[] = {
      {"as many as announced, message unfinished", 10, 3, {{9, 3}}, false},
      {"one more than announced", 10, 2, {{9, 3}}, true},
      {"beside a message that announces none", 10, 0, {{9, 1}}, true},
      {"beside the last byte of a message that announces none", 2, 0,
       {{9, 0}, {1, 1}},
       true},
      {"the most a message carries, header unfinished", 10, 128, {{4, 128}},
       false},
      {"more than any message carries, header unfinished", 10, 128,
       {{4, 129}},
       true},
      {"1,011 beside five body bytes", 10, 128,
       {{8, 0}, {1, 203}, {1, 202}, {1, 202}, {1, 202}, {1, 202}},
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawPeer raw;
    Inbox inbox(raw.endpoint);
    const size_t before = base::test::OpenDescriptorCount();
    std::string stream(12, 'x');
    memcpy(stream.data(), &c.num_bytes, 4);
    memcpy(stream.data() + 4, &c.num_handles, 4);
    size_t at = 0;
    for (const Send& send : c.sends) {
      // Once the pipe is closed, the rest stays in the socket.
      WriteWithDescriptors(raw.peer, stream.data() + at, send.bytes,
                          raw.spare[0], send.descriptors);
      at += send.bytes;
      if (!raw.endpoint->read_finished())
        WaitUntilRead(raw.endpoint->fd());
    }
    size_t announced = c.sends.front().descriptors;
    if (c.closed) {
      while (inbox.Next()) {
      }
      EXPECT_EQ(raw.endpoint->held_input_handles(), 0u);
      EXPECT_EQ(base::test::OpenDescriptorCount(), before);
    } else {
      EXPECT_EQ(raw.endpoint->held_input_handles(), announced);
      EXPECT_EQ(base::test::OpenDescriptorCount(), before + announced);
    }
  }
}

// A handle's note travels with it, through a socket as through a relay;
// notes that do not fit the frame close the pipe.
TEST(EndpointTest, TransferNotesTravelWithTheirHandles) {
  auto [a, b] = Endpoint::CreatePair();
  RawMessage message = Text("carrier");
  std::vector<EndpointPtr> near_ends;
  const std::vector<std::string> notes = {"first", "", "third, relayed"};
  for (const std::string& note : notes) {
    auto [near_end, far_end] = Endpoint::CreatePair();
    far_end->SetTransferNote({note.begin(), note.end()});
    near_ends.push_back(near_end);
    message.handles.push_back(far_end);
  }
  // Something queued in the third makes it travel through a relay.
  std::deque<RawMessage> unread;
  unread.push_back(Text("unread"));
  message.handles[2]->Requeue(std::move(unread));
  a->Send(std::move(message));
  auto received = Inbox(b).Next();
  ASSERT_TRUE(received);
  EXPECT_EQ(std::string(received->bytes.begin(), received->bytes.end()),
            "carrier");
  ASSERT_EQ(received->handles.size(), notes.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    const std::vector<uint8_t> note = received->handles[i]->TakeTransferNote();
    EXPECT_EQ(std::string(note.begin(), note.end()), notes[i]);
    near_ends[i]->Send(Text("through"));
  }
  EXPECT_EQ(Inbox(received->handles[2]).NextText(), "unread");
}

TEST(EndpointTest, MalformedTransferNotesClosePipe) {
  const struct {
    const char* name;
    std::vector<uint32_t> lengths;  // One per handle.
    size_t data_bytes;              // Before the lengths.
  } kCases[] = {
      {"longer than the data", {8}, 4},
      {"longer than a note may be", {kMaxTransferNoteBytes + 1}, 64},
      {"lengths cut", {}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawPeer raw;
    std::string body(c.data_bytes, 'n');
    for (uint32_t length : c.lengths)
      body.append(reinterpret_cast<const char*>(&length), sizeof(length));
    const uint32_t header[2] = {static_cast<uint32_t>(body.size()),
                                1 | kHandleNotesFlag};
    std::string frame(reinterpret_cast<const char*>(header), sizeof(header));
    frame += body;
    WriteWithDescriptors(raw.peer, frame.data(), frame.size(), raw.spare[0],
                        1);
    EXPECT_FALSE(Inbox(raw.endpoint).Next());
  }
}

// A relay reads one end only while the end it sends into takes what it
// is given: a peer that does not read leaves the backlog with its sender.
TEST(FuseMessagePipesTest, RelayHoldsLittleForAPeerThatDoesNotRead) {
  MessagePipe left, right;
  const EndpointPtr sender = left.handle0.endpoint();
  const EndpointPtr relay_out = right.handle0.endpoint();
  ASSERT_EQ(FuseMessagePipes(std::move(left.handle1), std::move(right.handle0)),
            MOJO_RESULT_OK);
  constexpr int kMessages = 64;
  constexpr size_t kSize = 256 * 1024;
  for (int i = 0; i < kMessages; ++i)
    sender->Send(Text(std::string(kSize, static_cast<char>('a' + i % 26))));
  // The relay reads a pass at most after the end it writes into is full.
  constexpr size_t kBound = kRelayUnsentMark + 4 * 1024 * 1024 + kSize;
  size_t most = 0;
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    most = std::max(most, relay_out->queued_send_bytes());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(most, kRelayUnsentMark);
  EXPECT_LE(most, kBound);
  EXPECT_GT(sender->queued_send_bytes(), 0u);
  // Once the peer reads, everything arrives in order.
  Inbox inbox(right.handle1.endpoint());
  for (int i = 0; i < kMessages; ++i) {
    auto message = inbox.Next();
    ASSERT_TRUE(message) << i;
    ASSERT_EQ(message->bytes.size(), kSize);
    EXPECT_EQ(message->bytes[0], static_cast<uint8_t>('a' + i % 26));
  }
}

// A process out of descriptors fails every new pipe at once: one line per
// interval says so, counting the rest.
TEST(EndpointTest, OutOfDescriptorsIsLoggedAtALimitedRate) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  env.AdvanceClock(base::Seconds(60));  // Past lines of earlier runs.
  base::test::ScopedLogCapture log;
  {
    // The sanitizers check a type through a pipe the first time they meet
    // it, which needs descriptors: the types met below are met here first.
    auto pair = Endpoint::CreatePair();
    pair.first->FailPending();
    PlatformChannel channel;
    PLOG(INFO) << "before the limit";
  }
  // No descriptor number below the limit is free.
  const int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  {
    base::test::ScopedDescriptorLimit limit(lowest_free);
    for (int i = 0; i < 100; ++i) {
      auto [a, b] = Endpoint::CreatePair();
      EXPECT_TRUE(a->peer_closed());
      PlatformChannel channel;
      EXPECT_FALSE(channel.TakeLocalEndpoint().is_valid());
    }
  }
  EXPECT_EQ(log.CountContaining("socketpair"), 1u);
  env.AdvanceClock(base::Seconds(60));
  {
    base::test::ScopedDescriptorLimit limit(lowest_free);
    auto pair = Endpoint::CreatePair();
    PlatformChannel channel;
  }
  EXPECT_EQ(log.CountContaining("socketpair (199 more since the last line)"),
            1u);
}

TEST(EndpointTest, NonSocketHandleArrivesNull) {
  RawPeer raw;
  const uint32_t prefix[2] = {0, 1};
  WriteWithDescriptors(raw.peer, prefix, sizeof(prefix), raw.spare[0], 1);
  Inbox inbox(raw.endpoint);
  auto message = inbox.Next();
  ASSERT_TRUE(message);
  ASSERT_EQ(message->handles.size(), 1u);
  EXPECT_EQ(message->handles[0], nullptr);
}

TEST(FuseMessagePipesTest, JoinsTwoPipes) {
  MessagePipe left, right;
  left.handle0.endpoint()->Send(Text("to right"));
  ASSERT_EQ(FuseMessagePipes(std::move(left.handle1), std::move(right.handle0)),
            MOJO_RESULT_OK);
  right.handle1.endpoint()->Send(Text("to left"));
  Inbox right_inbox(right.handle1.endpoint());
  Inbox left_inbox(left.handle0.endpoint());
  EXPECT_EQ(right_inbox.NextText(), "to right");
  EXPECT_EQ(left_inbox.NextText(), "to left");
  left.handle0.reset();
  EXPECT_FALSE(right_inbox.Next());
}

// A fused end whose writes were held writes what it holds, and what the
// fuse relays into it, at once (not when it closes).
TEST(FuseMessagePipesTest, ReleasesHeldWrites) {
  for (bool left_held : {true, false}) {
    SCOPED_TRACE(left_held ? "left end held" : "right end held");
    MessagePipe left, right;
    const EndpointPtr& held =
        left_held ? left.handle1.endpoint() : right.handle0.endpoint();
    held->HoldWrites();
    held->Send(Text("held"));
    ASSERT_EQ(
        FuseMessagePipes(std::move(left.handle1), std::move(right.handle0)),
        MOJO_RESULT_OK);
    left.handle0.endpoint()->Send(Text("to right"));
    right.handle1.endpoint()->Send(Text("to left"));
    Inbox left_inbox(left.handle0.endpoint());
    Inbox right_inbox(right.handle1.endpoint());
    if (left_held)
      EXPECT_EQ(left_inbox.NextText(), "held");
    else
      EXPECT_EQ(right_inbox.NextText(), "held");
    EXPECT_EQ(left_inbox.NextText(), "to left");
    EXPECT_EQ(right_inbox.NextText(), "to right");
  }
}

// A pipe is fused while both of its outer ends are busy: one fused end
// still holds messages that a binding read and let go, which the fuse
// relays from the fusing thread, while the I/O thread already relays the
// other end's traffic the opposite way. Neither relay may wait for the
// other; a fuse that does not finish fails here instead of hanging.
TEST(FuseMessagePipesTest, FusesWhileBothEndsCarryTraffic) {
  constexpr int kAlreadyRead = 2000;
  constexpr int kAtLeastSent = 2000;
  struct Pipes {
    MessagePipe left, right;
  };
  auto pipes = std::make_unique<Pipes>();
  const EndpointPtr left_outer = pipes->left.handle0.endpoint();
  const EndpointPtr right_outer = pipes->right.handle1.endpoint();
  std::deque<RawMessage> already_read;
  for (int i = 0; i < kAlreadyRead; ++i)
    already_read.push_back(Text("r" + std::to_string(i)));
  pipes->right.handle0.endpoint()->Requeue(std::move(already_read));

  std::atomic<bool> fused{false};
  auto send_until_fused = [&fused](EndpointPtr end, std::string tag,
                                   int* sent) {
    while (!fused.load() || *sent < kAtLeastSent)
      end->Send(Text(tag + std::to_string((*sent)++)));
  };
  int sent_left = 0;
  int sent_right = 0;
  std::thread left_sender(send_until_fused, left_outer, "l", &sent_left);
  std::thread right_sender(send_until_fused, right_outer, "x", &sent_right);

  std::promise<void> fuse_done;
  std::future<void> fuse_finished = fuse_done.get_future();
  std::thread fuser(
      [](ScopedMessagePipeHandle a, ScopedMessagePipeHandle b,
         std::promise<void> done) {
        FuseMessagePipes(std::move(a), std::move(b));
        done.set_value();
      },
      std::move(pipes->left.handle1), std::move(pipes->right.handle0),
      std::move(fuse_done));
  const bool finished = fuse_finished.wait_for(std::chrono::seconds(30)) ==
                        std::future_status::ready;
  fused = true;
  left_sender.join();
  right_sender.join();
  if (!finished) {
    // The fused ends' locks are held for good: leave them and the thread.
    fuser.detach();
    static_cast<void>(pipes.release());
    FAIL() << "fusing deadlocked";
  }
  fuser.join();

  Inbox right_inbox(right_outer);
  for (int i = 0; i < sent_left; ++i)
    ASSERT_EQ(right_inbox.NextText(), "l" + std::to_string(i));
  Inbox left_inbox(left_outer);
  for (int i = 0; i < kAlreadyRead; ++i)
    ASSERT_EQ(left_inbox.NextText(), "r" + std::to_string(i));
  for (int i = 0; i < sent_right; ++i)
    ASSERT_EQ(left_inbox.NextText(), "x" + std::to_string(i));
}

TEST(InvitationTest, PipesByNameBeforeAndAfterArrival) {
  PlatformChannel channel;
  OutgoingInvitation outgoing;
  ScopedMessagePipeHandle zero = outgoing.AttachMessagePipe(uint64_t{0});
  ScopedMessagePipeHandle named = outgoing.AttachMessagePipe("named");
  zero.endpoint()->Send(Text("hello zero"));

  IncomingInvitation incoming =
      IncomingInvitation::Accept(channel.TakeRemoteEndpoint());
  // Extracted before the invitation is sent: usable at once.
  ScopedMessagePipeHandle early = incoming.ExtractMessagePipe(uint64_t{0});
  early.endpoint()->Send(Text("early reply"));
  ScopedMessagePipeHandle missing = incoming.ExtractMessagePipe("missing");
  OutgoingInvitation::Send(std::move(outgoing), -1,
                           channel.TakeLocalEndpoint());

  Inbox early_inbox(early.endpoint());
  EXPECT_EQ(early_inbox.NextText(), "hello zero");
  Inbox zero_inbox(zero.endpoint());
  EXPECT_EQ(zero_inbox.NextText(), "early reply");
  Inbox missing_inbox(missing.endpoint());
  EXPECT_FALSE(missing_inbox.Next());

  named.endpoint()->Send(Text("late"));
  ScopedMessagePipeHandle late = incoming.ExtractMessagePipe("named");
  Inbox late_inbox(late.endpoint());
  EXPECT_EQ(late_inbox.NextText(), "late");
}

TEST(NamedPlatformChannelTest, ServerReplacesStaleFileAndCreatesDirectory) {
  char dir_template[] = "/tmp/mojo_named_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_template));
  std::string path = std::string(dir_template) + "/sub/dir/socket";
  EXPECT_FALSE(NamedPlatformChannel::ConnectToServer(path).is_valid());

  {
    NamedPlatformChannel first({path});
    ASSERT_TRUE(first.TakeServerEndpoint().is_valid());
  }  // The socket file stays behind.
  NamedPlatformChannel server({path});
  PlatformChannelServerEndpoint listener = server.TakeServerEndpoint();
  ASSERT_TRUE(listener.is_valid());
  PlatformChannelEndpoint client = NamedPlatformChannel::ConnectToServer(path);
  EXPECT_TRUE(client.is_valid());
  unlink(path.c_str());
  // The quiet form reports why it failed.
  int error = 0;
  EXPECT_FALSE(NamedPlatformChannel::ConnectToServer(path, &error).is_valid());
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(NamedPlatformChannel::ConnectToServer("", &error).is_valid());
  EXPECT_EQ(error, EINVAL);
  rmdir((std::string(dir_template) + "/sub/dir").c_str());
  rmdir((std::string(dir_template) + "/sub").c_str());
  rmdir(dir_template);
}

TEST(NamedPlatformChannelTest, SocketModeIsTheOneAskedForWhateverTheUmask) {
  char dir_template[] = "/tmp/mojo_named_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir_template));
  const std::string path = std::string(dir_template) + "/socket";
  const struct {
    mode_t umask;
    std::optional<mode_t> socket_mode;
    mode_t want;
  } cases[] = {
      {0, 0770, 0770},
      {022, 0700, 0700},
      {0077, 0777, 0777},
      {022, std::nullopt, 0755},  // Without a mode: what bind made.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const mode_t old_mask = umask(c.umask);
    NamedPlatformChannel server({path, c.socket_mode});
    umask(old_mask);
    ASSERT_TRUE(server.TakeServerEndpoint().is_valid());
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.want);
  }
  unlink(path.c_str());
  rmdir(dir_template);
}

MOJO_TEST_CHILD_MAIN(EchoThroughInvitation) {
  IncomingInvitation invitation = IncomingInvitation::Accept(std::move(endpoint));
  ScopedMessagePipeHandle pipe = invitation.ExtractMessagePipe(uint64_t{0});
  Inbox inbox(pipe.endpoint());
  // Echo every text; a message carrying a pipe gets "child" sent on it.
  while (auto message = inbox.Next()) {
    for (EndpointPtr& handle : message->handles)
      handle->Send(Text("child"));
    pipe.endpoint()->Send(std::move(*message));
  }
  return 0;
}

TEST(CrossProcessTest, EchoPassedPipeAndPeerDeath) {
  PlatformChannel channel;
  pid_t child =
      test::SpawnChild("EchoThroughInvitation", channel.TakeRemoteEndpoint());
  ASSERT_GT(child, 0);
  OutgoingInvitation invitation;
  ScopedMessagePipeHandle pipe = invitation.AttachMessagePipe(uint64_t{0});
  pipe.endpoint()->Send(Text("queued before send"));
  OutgoingInvitation::Send(std::move(invitation), child,
                           channel.TakeLocalEndpoint());
  MessagePipe extra;
  RawMessage with_pipe = Text("with pipe");
  with_pipe.handles.push_back(extra.handle1.release());
  pipe.endpoint()->Send(std::move(with_pipe));

  Inbox inbox(pipe.endpoint());
  EXPECT_EQ(inbox.NextText(), "queued before send");
  EXPECT_EQ(inbox.NextText(), "with pipe");
  Inbox extra_inbox(extra.handle0.endpoint());
  EXPECT_EQ(extra_inbox.NextText(), "child");

  kill(child, SIGKILL);
  EXPECT_FALSE(inbox.Next());  // The peer's death is a disconnect.
  test::WaitForChild(child);
}

}  // namespace
}  // namespace mojo::core
