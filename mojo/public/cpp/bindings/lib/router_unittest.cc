// What a router reads ahead of its dispatch: a peer that writes faster
// than the receiver's sequence handles its calls leaves the rest in the
// socket, whichever thread reads the pipe, and every call still arrives.
#include "mojo/public/cpp/bindings/lib/router.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/open_descriptors.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "base/threading/thread.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "mojo/test/descriptor_writes.h"
#include "mojo/test/message_capture.h"
#include "mojo/test/mojom/test_types.mojom.h"

namespace mojo::internal {
namespace {

using test::mojom::Echo;
using test::mojom::EchoHost;

// Counts the one-way calls it gets; the first waits for |release|.
class CountingEcho : public Echo, public EchoHost {
 public:
  explicit CountingEcho(base::WaitableEvent* release) : release_(release) {}

  void Ping(int32_t number) override { Count(); }
  void Bind(PendingReceiver<Echo> receiver) override { Count(); }
  void EchoString(const std::string& text,
                  EchoStringCallback callback) override {}
  void EchoEverything(test::mojom::EverythingPtr value,
                      EchoEverythingCallback callback) override {}
  void PassCarrier(test::mojom::CarrierPtr carrier,
                   PassCarrierCallback callback) override {}
  void DropResponse(DropResponseCallback callback) override {}
  void ReportBad() override {}
  void BuildTree(int32_t depth, BuildTreeCallback callback) override {}
  void AddHost(PendingReceiver<EchoHost> receiver) override {}
  void SetNext(PendingRemote<EchoHost> next) override {}

  size_t handled() const { return handled_; }

 private:
  void Count() {
    if (handled_ == 0 && release_)
      release_->Wait();
    ++handled_;
  }

  base::WaitableEvent* const release_;
  std::atomic<size_t> handled_{0};
};

// The frame (header and bytes) of a call, as a peer writes it.
std::vector<uint8_t> Frame(Message message, uint32_t handles) {
  const std::vector<uint8_t> bytes = message.TakeRaw().bytes;
  std::vector<uint8_t> frame(8);
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  memcpy(frame.data(), &size, 4);
  memcpy(frame.data() + 4, &handles, 4);
  frame.insert(frame.end(), bytes.begin(), bytes.end());
  return frame;
}

// A client that writes calls into a receiver's pipe through a bare socket,
// never waiting for room.
class FloodingPeer {
 public:
  FloodingPeer() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    fd_ = fds[0];
    receiver_fd_ = fds[1];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, spare_), 0);
  }
  ~FloodingPeer() {
    for (int fd : {fd_, spare_[0], spare_[1]})
      close(fd);
  }

  // The receiver's end (its descriptor stays open while the pipe lives).
  ScopedMessagePipeHandle TakeReceiverEnd() {
    return ScopedMessagePipeHandle(core::Endpoint::Adopt(receiver_fd_));
  }

  // Writes |batch| copies of |frame| as far as the socket takes them,
  // finishing an earlier batch first; a frame with a pipe end beside it
  // (|with_end|, batches of one) goes whole or not at all. False when the
  // socket took nothing.
  bool TryWrite(const std::vector<uint8_t>& frame, bool with_end,
                size_t batch) {
    if (with_end) {
      const ssize_t sent = test::SendWithDescriptors(
          fd_, frame.data(), frame.size(), spare_[0], 1,
          MSG_DONTWAIT | MSG_NOSIGNAL);
      EXPECT_TRUE(sent < 0 || static_cast<size_t>(sent) == frame.size());
      if (sent <= 0)
        return false;
      ++frames_;
      return true;
    }
    if (unsent_.empty()) {
      for (size_t i = 0; i < batch; ++i)
        unsent_.insert(unsent_.end(), frame.begin(), frame.end());
      unsent_from_ = 0;
    }
    const ssize_t sent =
        send(fd_, unsent_.data() + unsent_from_, unsent_.size() - unsent_from_,
             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent <= 0)
      return false;
    bytes_ += static_cast<size_t>(sent);
    frames_ = bytes_ / frame.size();
    unsent_from_ += static_cast<size_t>(sent);
    if (unsent_from_ == unsent_.size())
      unsent_.clear();
    return true;
  }

  size_t frames() const { return frames_; }
  // Bytes written and not yet read from the receiver's socket.
  size_t InSocket() const {
    int unread = 0;
    ioctl(receiver_fd_, FIONREAD, &unread);
    return static_cast<size_t>(std::max(unread, 0));
  }

 private:
  int fd_ = -1;
  int receiver_fd_ = -1;
  int spare_[2] = {-1, -1};
  size_t frames_ = 0;  // Written whole.
  size_t bytes_ = 0;
  std::vector<uint8_t> unsent_;  // The batch being written.
  size_t unsent_from_ = 0;
};

template <typename Predicate>
bool WaitFor(Predicate done) {
  for (int i = 0; i < 10000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// A peer writes one-way calls (one or many to a write) as fast as the
// pipe takes them while the receiver's sequence is busy with the first, or
// handles each at once on a thread that reads the pipe itself (where
// reading pauses and resumes between dispatches). What the receiver has read and not
// dispatched stays within the inbox's limits and one read pass; once the
// sequence is free every call is dispatched.
TEST(RouterTest, ReadingWaitsForDispatch) {
  const struct Case {
    const char* name;
    base::MessagePumpType pump;  // IO: the router reads its own socket.
    bool busy;                   // The first call waits for the peer.
    bool with_ends;              // Each call carries a pipe end.
    size_t batch;                // Calls to a write.
    size_t most_frames;          // The peer stops after these.
  } cases[] = {
      {"read for a busy sequence", base::MessagePumpType::DEFAULT, true,
       false, 1, 200000},
      {"read for a busy sequence, pipe ends", base::MessagePumpType::DEFAULT,
       true, true, 1, 600},
      {"read for a busy sequence, many calls to a write",
       base::MessagePumpType::DEFAULT, true, false, 512, 200000},
      {"read on the sequence's own thread, many calls to a write",
       base::MessagePumpType::IO, false, false, 512, 200000},
  };
  // One read pass: up to 1,024 messages, then what its last piece (64 KiB)
  // completes; a piece carrying descriptors ends it.
  constexpr size_t kReadPassFrames = 1024 + 64 * 1024 / 48;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Thread thread("receiver");
    ASSERT_TRUE(thread.StartWithOptions({c.pump, 0}));
    base::WaitableEvent release;
    CountingEcho impl(c.busy ? &release : nullptr);
    FloodingPeer peer;
    std::unique_ptr<Receiver<Echo>> echo;
    std::unique_ptr<Receiver<EchoHost>> host;
    base::WaitableEvent bound;
    ScopedMessagePipeHandle end = peer.TakeReceiverEnd();
    thread.task_runner()->PostTask(
        FROM_HERE, base::BindOnce(
                       [&](ScopedMessagePipeHandle end) {
                         if (c.with_ends) {
                           host = std::make_unique<Receiver<EchoHost>>(
                               &impl, PendingReceiver<EchoHost>(std::move(end)));
                         } else {
                           echo = std::make_unique<Receiver<Echo>>(
                               &impl, PendingReceiver<Echo>(std::move(end)));
                         }
                         bound.Signal();
                       },
                       std::move(end)));
    bound.Wait();
    const size_t descriptors_before = base::test::OpenDescriptorCount();

    test::CapturingSender sender;
    if (c.with_ends) {
      test::mojom::EchoHostProxy(&sender).Bind(
          PendingReceiver<Echo>(MessagePipe().handle1));
    } else {
      test::mojom::EchoProxy(&sender).Ping(7);
    }
    const std::vector<uint8_t> frame =
        Frame(std::move(sender.sent[0]), c.with_ends ? 1 : 0);
    // Frames read and not dispatched: never more than the inbox's limits
    // (a pipe end each, or 1,024 messages) and what one pass reads.
    const size_t most_held_frames =
        (c.with_ends ? kInboxLimits.handles + 2
                     : kInboxLimits.messages + kReadPassFrames);
    size_t held_frames = 0;
    size_t held_descriptors = 0;
    int stalls = 0;
    while (peer.frames() < c.most_frames && stalls < 100) {
      if (peer.TryWrite(frame, c.with_ends, c.batch)) {
        stalls = 0;
      } else {
        ++stalls;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (c.batch == 1 && peer.frames() % 64 != 0 && stalls == 0)
        continue;
      const size_t in_socket = peer.InSocket() / frame.size();
      const size_t handled = impl.handled() + (c.busy ? 1 : 0);
      held_frames = std::max(held_frames,
                             peer.frames() - std::min(peer.frames(),
                                                      in_socket + handled));
      if (c.with_ends) {
        held_descriptors = std::max(
            held_descriptors,
            base::test::OpenDescriptorCount() - descriptors_before);
      }
    }
    EXPECT_LE(held_frames, most_held_frames);
    if (c.with_ends) {
      EXPECT_LE(held_descriptors, kInboxLimits.handles + 4);
    }
    release.Signal();
    EXPECT_TRUE(WaitFor([&] { return impl.handled() == peer.frames(); }))
        << impl.handled() << " of " << peer.frames() << " dispatched";
    thread.task_runner()->PostTask(FROM_HERE, base::BindOnce([&] {
                                     echo.reset();
                                     host.reset();
                                   }));
    thread.Stop();
  }
}

// Peers that send messages failing validation, each on a pipe of its own:
// the process logs the first kValidationLogBurst failures of an interval
// (two lines each, texts as always) and counts the rest in the first line
// of the next interval. Every such pipe is closed all the same.
TEST(RouterTest, ValidationFailuresLogAtARate) {
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  // Earlier failures in this process belong to an interval now over.
  env.AdvanceClock(kValidationLogInterval);
  CountingEcho impl(nullptr);
  auto fail_once = [&] {
    MessagePipe pipe;
    Receiver<Echo> receiver(&impl, PendingReceiver<Echo>(std::move(pipe.handle1)));
    base::RunLoop closed;
    receiver.set_disconnect_handler(closed.QuitClosure());
    core::RawMessage bad;
    bad.bytes = {1, 2, 3};  // Shorter than any header.
    pipe.handle0.endpoint()->Send(std::move(bad));
    closed.Run();
  };
  constexpr size_t kExtra = 5;
  base::test::ScopedLogCapture log;
  for (size_t i = 0; i < kValidationLogBurst + kExtra; ++i)
    fail_once();
  auto count = [&](const std::string& text) {
    size_t lines = 0;
    for (const std::string& line : log.messages())
      lines += line.find(text) != std::string::npos;
    return lines;
  };
  EXPECT_EQ(count("deserialisation failure for 'mojo.test.mojom.Echo'"),
            kValidationLogBurst);
  EXPECT_EQ(count("Rejected message: INVALID_MESSAGE_HEADER"),
            kValidationLogBurst);
  env.AdvanceClock(kValidationLogInterval);
  fail_once();
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Rejected message: INVALID_MESSAGE_HEADER (" +
                               std::to_string(kExtra) +
                               " more since the last line)"));
  EXPECT_EQ(count("deserialisation failure for 'mojo.test.mojom.Echo'"),
            kValidationLogBurst + 1);
}

}  // namespace
}  // namespace mojo::internal
