// Data pipes and the watcher: flow control, two-phase access, the peer's
// closure, manual arming, and ends that travel in messages, to other
// threads and to other processes.
#include "mojo/public/cpp/system/data_pipe.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/run_loop.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_executor.h"
#include "base/test/open_descriptors.h"
#include "base/threading/thread.h"
#include "mojo/core/data_pipe.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/system/invitation.h"
#include "mojo/public/cpp/system/simple_watcher.h"
#include "mojo/test/child_process.h"
#include "mojo/test/mojom/test_types.mojom.h"
#include "mojo/test/store_and_run.h"

namespace mojo {
namespace {

constexpr MojoHandleSignals kReadable =
    MOJO_HANDLE_SIGNAL_READABLE | MOJO_HANDLE_SIGNAL_PEER_CLOSED;

// A wait that has seen nothing for this long has hung: it fails the test
// instead of blocking the run.
constexpr base::TimeDelta kHangBound = base::Seconds(30);

// Runs |loop| until it quits; false (and a failure) after kHangBound.
bool RunBounded(base::RunLoop& loop) {
  struct Watch {
    bool done = false;
    bool hung = false;
  };
  // Outlives the loop: the time-out task stays queued after a quit.
  auto watch = std::make_shared<Watch>();
  base::SequencedTaskRunner::GetCurrentDefault()->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(
          [](std::shared_ptr<Watch> watch, base::RepeatingClosure quit) {
            if (watch->done)
              return;
            watch->hung = true;
            quit.Run();
          },
          watch, loop.QuitClosure()),
      kHangBound);
  loop.Run();
  watch->done = true;
  EXPECT_FALSE(watch->hung)
      << "nothing happened for " << kHangBound.InSecondsF() << " s";
  return !watch->hung;
}

// Runs the loop until |handle| reports one of |signals| (or can no
// longer); returns the watcher's result (SHOULD_WAIT when it hung).
template <typename Handle>
MojoResult WaitFor(const Handle& handle, MojoHandleSignals signals) {
  SimpleWatcher watcher;
  base::RunLoop loop;
  MojoResult result = MOJO_RESULT_SHOULD_WAIT;
  watcher.Watch(handle, signals,
                base::BindRepeating(
                    [](MojoResult* out, base::RepeatingClosure quit,
                       MojoResult r, const HandleSignalsState&) {
                      *out = r;
                      quit.Run();
                    },
                    &result, loop.QuitClosure()));
  watcher.ArmOrNotify();
  RunBounded(loop);
  return result;
}

std::string ReadAvailable(const ScopedDataPipeConsumerHandle& consumer) {
  uint32_t size = 0;
  EXPECT_EQ(consumer.ReadData(nullptr, &size, MOJO_READ_DATA_FLAG_QUERY),
            MOJO_RESULT_OK);
  std::string out(size, '\0');
  if (size) {
    EXPECT_EQ(consumer.ReadData(out.data(), &size, MOJO_READ_DATA_FLAG_NONE),
              MOJO_RESULT_OK);
  }
  return out;
}

// Reads until the producer is gone.
std::string ReadToEnd(const ScopedDataPipeConsumerHandle& consumer) {
  std::string out;
  for (;;) {
    if (WaitFor(consumer, kReadable) != MOJO_RESULT_OK)
      return out;
    std::string chunk = ReadAvailable(consumer);
    if (chunk.empty())
      return out;  // Peer closed with nothing left.
    out += chunk;
  }
}

MojoResult Write(const ScopedDataPipeProducerHandle& producer,
                 const std::string& text, uint32_t* written,
                 MojoWriteDataFlags flags = MOJO_WRITE_DATA_FLAG_NONE) {
  *written = static_cast<uint32_t>(text.size());
  return producer.WriteData(text.data(), written, flags);
}

class DataPipeTest : public testing::Test {
 protected:
  void Create(uint32_t capacity) {
    ASSERT_EQ(CreateDataPipe(capacity, producer_, consumer_), MOJO_RESULT_OK);
  }

  base::SingleThreadTaskExecutor executor_{base::MessagePumpType::IO};
  ScopedDataPipeProducerHandle producer_;
  ScopedDataPipeConsumerHandle consumer_;
};

TEST_F(DataPipeTest, CapacityLimitsWhatMayBeUnread) {
  Create(8);
  uint32_t written;
  EXPECT_EQ(Write(producer_, "0123456789", &written), MOJO_RESULT_OK);
  EXPECT_EQ(written, 8u);  // Only the capacity fits.
  EXPECT_EQ(Write(producer_, "x", &written), MOJO_RESULT_SHOULD_WAIT);

  ASSERT_EQ(WaitFor(consumer_, kReadable), MOJO_RESULT_OK);
  char buffer[1];
  uint32_t size = 1;
  EXPECT_EQ(consumer_.ReadData(buffer, &size, MOJO_READ_DATA_FLAG_NONE),
            MOJO_RESULT_OK);
  EXPECT_EQ(std::string(buffer, size), "0");
  // One byte read is under a quarter of the capacity: not acknowledged, so
  // no room yet.
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(Write(producer_, "x", &written), MOJO_RESULT_SHOULD_WAIT);

  EXPECT_EQ(ReadAvailable(consumer_), "1234567");
  ASSERT_EQ(WaitFor(producer_, MOJO_HANDLE_SIGNAL_WRITABLE), MOJO_RESULT_OK);
  EXPECT_EQ(Write(producer_, "abcdefghij", &written,
                  MOJO_WRITE_DATA_FLAG_ALL_OR_NONE),
            MOJO_RESULT_OUT_OF_RANGE);
  EXPECT_EQ(Write(producer_, "abcdefgh", &written,
                  MOJO_WRITE_DATA_FLAG_ALL_OR_NONE),
            MOJO_RESULT_OK);
  ASSERT_EQ(WaitFor(consumer_, kReadable), MOJO_RESULT_OK);
  EXPECT_EQ(ReadAvailable(consumer_), "abcdefgh");
}

TEST_F(DataPipeTest, ReadsSpanSeveralWrites) {
  Create(0);
  uint32_t written;
  for (const char* piece : {"ab", "cde", "f"})
    ASSERT_EQ(Write(producer_, piece, &written), MOJO_RESULT_OK);
  producer_.reset();
  EXPECT_EQ(ReadToEnd(consumer_), "abcdef");
}

TEST_F(DataPipeTest, CapacityIsChecked) {
  EXPECT_EQ(CreateDataPipe(kMaxDataPipeCapacityBytes + 1, producer_, consumer_),
            MOJO_RESULT_INVALID_ARGUMENT);
  EXPECT_FALSE(producer_.is_valid());
  EXPECT_EQ(CreateDataPipe(kMaxDataPipeCapacityBytes, producer_, consumer_),
            MOJO_RESULT_OK);
}

TEST_F(DataPipeTest, TwoPhaseWriteAndRead) {
  Create(16);
  void* out;
  uint32_t size;
  ASSERT_EQ(producer_.BeginWriteData(&out, &size), MOJO_RESULT_OK);
  EXPECT_EQ(size, 16u);
  memcpy(out, "hello", 5);
  uint32_t written = 1;
  EXPECT_EQ(producer_.WriteData("x", &written, 0), MOJO_RESULT_BUSY);
  EXPECT_EQ(producer_.BeginWriteData(&out, &size), MOJO_RESULT_BUSY);
  EXPECT_EQ(producer_.EndWriteData(5), MOJO_RESULT_OK);
  EXPECT_EQ(producer_.EndWriteData(0), MOJO_RESULT_FAILED_PRECONDITION);

  ASSERT_EQ(producer_.BeginWriteData(&out, &size), MOJO_RESULT_OK);
  EXPECT_EQ(size, 11u);  // What is left of the capacity.
  EXPECT_EQ(producer_.EndWriteData(12), MOJO_RESULT_INVALID_ARGUMENT);
  // The refused end closed the phase; nothing was sent.
  ASSERT_EQ(producer_.BeginWriteData(&out, &size), MOJO_RESULT_OK);
  memcpy(out, " world", 6);
  EXPECT_EQ(producer_.EndWriteData(6), MOJO_RESULT_OK);

  ASSERT_EQ(WaitFor(consumer_, kReadable), MOJO_RESULT_OK);
  const void* in;
  ASSERT_EQ(consumer_.BeginReadData(&in, &size), MOJO_RESULT_OK);
  ASSERT_EQ(size, 5u);  // One write at a time.
  EXPECT_EQ(std::string(static_cast<const char*>(in), 3), "hel");
  char byte;
  uint32_t one = 1;
  EXPECT_EQ(consumer_.ReadData(&byte, &one, 0), MOJO_RESULT_BUSY);
  EXPECT_EQ(consumer_.BeginReadData(&in, &size), MOJO_RESULT_BUSY);
  EXPECT_EQ(consumer_.EndReadData(3), MOJO_RESULT_OK);
  EXPECT_EQ(consumer_.EndReadData(0), MOJO_RESULT_FAILED_PRECONDITION);
  ASSERT_EQ(consumer_.BeginReadData(&in, &size), MOJO_RESULT_OK);
  EXPECT_EQ(std::string(static_cast<const char*>(in), size), "lo");
  EXPECT_EQ(consumer_.EndReadData(3), MOJO_RESULT_INVALID_ARGUMENT);
  // The refused end consumed nothing.
  producer_.reset();
  EXPECT_EQ(ReadToEnd(consumer_), "lo world");
}

TEST_F(DataPipeTest, EmptyPipeSaysWait) {
  Create(0);
  const void* in;
  uint32_t size = 1;
  char byte;
  EXPECT_EQ(consumer_.BeginReadData(&in, &size), MOJO_RESULT_SHOULD_WAIT);
  EXPECT_EQ(consumer_.ReadData(&byte, &size, 0), MOJO_RESULT_SHOULD_WAIT);
  EXPECT_EQ(consumer_.ReadData(nullptr, &size, MOJO_READ_DATA_FLAG_QUERY),
            MOJO_RESULT_OK);
  EXPECT_EQ(size, 0u);
}

TEST_F(DataPipeTest, PeerClosureFailsAfterTheLastByte) {
  Create(0);
  uint32_t written;
  ASSERT_EQ(Write(producer_, "tail", &written), MOJO_RESULT_OK);
  producer_.reset();
  ASSERT_EQ(WaitFor(consumer_, MOJO_HANDLE_SIGNAL_PEER_CLOSED),
            MOJO_RESULT_OK);
  EXPECT_EQ(ReadAvailable(consumer_), "tail");  // Still there.
  char byte;
  uint32_t one = 1;
  EXPECT_EQ(consumer_.ReadData(&byte, &one, 0),
            MOJO_RESULT_FAILED_PRECONDITION);
  const void* in;
  EXPECT_EQ(consumer_.BeginReadData(&in, &one),
            MOJO_RESULT_FAILED_PRECONDITION);
  // Readable can never come again.
  EXPECT_EQ(WaitFor(consumer_, MOJO_HANDLE_SIGNAL_READABLE),
            MOJO_RESULT_FAILED_PRECONDITION);
}

TEST_F(DataPipeTest, WritesFailOnceTheConsumerIsGone) {
  Create(0);
  consumer_.reset();
  ASSERT_EQ(WaitFor(producer_, MOJO_HANDLE_SIGNAL_PEER_CLOSED),
            MOJO_RESULT_OK);
  uint32_t written;
  EXPECT_EQ(Write(producer_, "x", &written), MOJO_RESULT_FAILED_PRECONDITION);
  void* out;
  EXPECT_EQ(producer_.BeginWriteData(&out, &written),
            MOJO_RESULT_FAILED_PRECONDITION);
  EXPECT_EQ(WaitFor(producer_, MOJO_HANDLE_SIGNAL_WRITABLE),
            MOJO_RESULT_FAILED_PRECONDITION);
}

TEST_F(DataPipeTest, InvalidHandlesRefuseEverything) {
  ScopedDataPipeProducerHandle producer;
  ScopedDataPipeConsumerHandle consumer;
  uint32_t size = 1;
  void* out;
  const void* in;
  EXPECT_EQ(producer.WriteData("x", &size, 0), MOJO_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(producer.BeginWriteData(&out, &size), MOJO_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(consumer.ReadData(&size, &size, 0), MOJO_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(consumer.BeginReadData(&in, &size), MOJO_RESULT_INVALID_ARGUMENT);
  SimpleWatcher watcher;
  EXPECT_EQ(watcher.Watch(consumer, kReadable, base::DoNothing()),
            MOJO_RESULT_INVALID_ARGUMENT);
  EXPECT_EQ(watcher.Arm(), MOJO_RESULT_INVALID_ARGUMENT);
}

// A data message (kind 1) of |bytes| claiming |capacity|, as a producer
// sends it.
core::RawMessage DataMessage(uint32_t capacity, std::string_view bytes) {
  core::RawMessage message;
  message.bytes.resize(8 + bytes.size());
  const uint32_t kind = 1;
  memcpy(message.bytes.data(), &kind, 4);
  memcpy(message.bytes.data() + 4, &capacity, 4);
  memcpy(message.bytes.data() + 8, bytes.data(), bytes.size());
  return message;
}

// A producer that ignores the pipe's flow control: it writes data
// messages straight onto the pipe under a producer end, which still
// watches the pipe (and sees the consumer close it). The consumer is that
// of a new data pipe of |capacity| bytes, or with 0 an end that arrived
// without its capacity (it takes the first one it is told).
class RawProducer {
 public:
  explicit RawProducer(uint32_t capacity = 0) {
    ScopedMessagePipeHandle producer_pipe;
    if (capacity) {
      ScopedDataPipeProducerHandle producer;
      CreateDataPipe(capacity, producer, consumer_);
      producer_pipe = producer.PassMessagePipe();
    } else {
      MessagePipe pipe;
      producer_pipe = std::move(pipe.handle0);
      consumer_ = ScopedDataPipeConsumerHandle::FromMessagePipe(
          std::move(pipe.handle1));
    }
    raw_ = producer_pipe.endpoint();
    producer_ = ScopedDataPipeProducerHandle::FromMessagePipe(
        std::move(producer_pipe));
  }

  // A data message claiming |capacity|.
  void Send(uint32_t capacity, const std::string& bytes) {
    raw_->Send(DataMessage(capacity, bytes));
  }

  ScopedDataPipeProducerHandle& producer() { return producer_; }
  ScopedDataPipeConsumerHandle& consumer() { return consumer_; }

  // Reads the consumer's acknowledgements until they add up to |total|.
  struct Acks {
    int messages = 0;
    uint64_t bytes = 0;
  };
  Acks ReadAcks(uint64_t total) {
    struct State {
      std::mutex lock;
      std::condition_variable changed;
      Acks acks;
    };
    auto state = std::make_shared<State>();
    core::Endpoint::Client client;
    client.on_message = [state](core::RawMessage message) {
      uint64_t count = 0;
      if (message.bytes.size() == 16)
        memcpy(&count, message.bytes.data() + 8, 8);
      std::lock_guard<std::mutex> hold(state->lock);
      ++state->acks.messages;
      state->acks.bytes += count;
      state->changed.notify_all();
    };
    raw_->SetClient(std::move(client));
    std::unique_lock<std::mutex> hold(state->lock);
    state->changed.wait_for(hold,
                            std::chrono::seconds(kHangBound.InSeconds()),
                            [&] { return state->acks.bytes >= total; });
    return state->acks;
  }

 private:
  core::EndpointPtr raw_;
  ScopedDataPipeProducerHandle producer_;
  ScopedDataPipeConsumerHandle consumer_;
};

TEST_F(DataPipeTest, ProducerPastTheCapacityClosesThePipe) {
  for (bool handed_on : {false, true}) {
    SCOPED_TRACE(handed_on);
    RawProducer pipe;
    // One message larger than the whole capacity.
    pipe.Send(16, std::string(17, 'x'));
    ASSERT_EQ(WaitFor(pipe.consumer(), kReadable), MOJO_RESULT_OK);
    if (handed_on) {
      // What travels on is the end of the pipe: nothing the producer sends
      // later reaches the consumer's successor.
      ScopedDataPipeConsumerHandle successor =
          ScopedDataPipeConsumerHandle::FromMessagePipe(
              pipe.consumer().PassMessagePipe());
      pipe.Send(16, "later");
      pipe.producer().reset();
      EXPECT_EQ(ReadToEnd(successor), "");
      continue;
    }
    char buffer[32];
    uint32_t size = sizeof(buffer);
    ASSERT_EQ(
        pipe.consumer().ReadData(buffer, &size, MOJO_READ_DATA_FLAG_NONE),
        MOJO_RESULT_FAILED_PRECONDITION);
    // That use of the consumer closed the pipe: the producer sees it gone.
    EXPECT_EQ(WaitFor(pipe.producer(), MOJO_HANDLE_SIGNAL_PEER_CLOSED),
              MOJO_RESULT_OK);
  }
}

TEST_F(DataPipeTest, ConsumerHoldsNoMoreThanTheCapacity) {
  // A consumer that reads nothing yet (a paused stream) holds the first
  // message; the second would take it past the capacity. What it holds
  // stays readable; nothing after the excess is taken.
  for (bool handed_on : {false, true}) {
    SCOPED_TRACE(handed_on);
    RawProducer pipe;
    pipe.Send(16, "0123456789");
    pipe.Send(16, "abcdefghij");
    pipe.Send(16, "later");
    pipe.producer().reset();
    ASSERT_EQ(WaitFor(pipe.consumer(), MOJO_HANDLE_SIGNAL_PEER_CLOSED),
              MOJO_RESULT_OK);
    ScopedDataPipeConsumerHandle consumer = std::move(pipe.consumer());
    if (handed_on) {
      consumer = ScopedDataPipeConsumerHandle::FromMessagePipe(
          consumer.PassMessagePipe());
    }
    EXPECT_EQ(ReadToEnd(consumer), "0123456789");
  }
}

// The consumer holds the capacity the pipe was created with, or (one that
// arrived without it) the one its first data message names, also when it
// travels: a producer's later, larger claim lets it hold no more.
TEST_F(DataPipeTest, ConsumerKeepsTheCapacityItFirstKnew) {
  const struct {
    uint32_t created;  // 0: the consumer arrived without its capacity.
    // The consumer is handed on once this many messages have arrived (-1:
    // never).
    int handed_on_after;
    std::vector<std::pair<uint32_t, std::string>> sent;  // Claim, bytes.
    std::string kept;
  } kCases[] = {
      {16, -1, {{64, "0123456789abcdefghij"}}, ""},
      {16, 1, {{16, "0123456789"}, {64, "abcdefghij"}}, "0123456789"},
      {0, -1, {{16, "0123456789"}, {64, "abcdefghij"}}, "0123456789"},
      {0, 0, {{16, "0123456789"}, {64, "abcdefghij"}}, "0123456789"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "created " << c.created
                                    << ", handed on after "
                                    << c.handed_on_after);
    RawProducer pipe(c.created);
    ScopedDataPipeConsumerHandle consumer = std::move(pipe.consumer());
    for (int i = 0; i <= static_cast<int>(c.sent.size()); ++i) {
      if (i == c.handed_on_after) {
        if (i > 0) {
          ASSERT_EQ(WaitFor(consumer, kReadable), MOJO_RESULT_OK);
        }
        consumer = ScopedDataPipeConsumerHandle::FromMessagePipe(
            consumer.PassMessagePipe());
      }
      if (i < static_cast<int>(c.sent.size()))
        pipe.Send(c.sent[i].first, c.sent[i].second);
    }
    pipe.producer().reset();
    EXPECT_EQ(ReadToEnd(consumer), c.kept);
  }
}

// A consumer fed by a bare pipe end that plays the producer.
class FedConsumer {
 public:
  explicit FedConsumer(uint32_t capacity) {
    auto [producer_end, consumer_end] = core::Endpoint::CreatePair();
    producer_end_ = std::move(producer_end);
    core_ = core::DataPipeConsumer::Create(std::move(consumer_end), capacity);
    consumer_ = ScopedDataPipeConsumerHandle(core_);
    buffered();  // Delivery starts with the first use.
  }
  ~FedConsumer() { producer_end_->Close(); }

  // A data message claiming |capacity|.
  void Send(uint32_t capacity, std::string_view bytes) {
    producer_end_->Send(DataMessage(capacity, bytes));
  }
  uint32_t buffered() const {
    uint32_t size = 0;
    consumer_.ReadData(nullptr, &size, MOJO_READ_DATA_FLAG_QUERY);
    return size;
  }
  // Waits (on the I/O thread's delivery) until |done| holds.
  template <typename Predicate>
  bool WaitUntil(Predicate done) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::seconds(kHangBound.InSeconds());
    while (!done() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  }

  core::DataPipeConsumer& core() { return *core_; }
  ScopedDataPipeConsumerHandle& consumer() { return consumer_; }

 private:
  core::EndpointPtr producer_end_;
  std::shared_ptr<core::DataPipeConsumer> core_;
  ScopedDataPipeConsumerHandle consumer_;
};

// A producer that fills the capacity with small data messages makes the
// consumer hold little more memory than the bytes: small messages share
// buffers. Every byte still reads back in order.
TEST_F(DataPipeTest, ConsumerMemoryFollowsTheBytesNotTheMessages) {
  constexpr uint32_t kCapacity = 64 * 1024;
  const struct {
    const char* name;
    size_t message_bytes;
  } kCases[] = {
      {"one byte to a message", 1},
      {"100 bytes to a message", 100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FedConsumer pipe(kCapacity);
    std::string sent;
    for (size_t i = 0; sent.size() + c.message_bytes <= kCapacity; ++i) {
      const std::string piece(c.message_bytes, static_cast<char>('a' + i % 26));
      pipe.Send(kCapacity, piece);
      sent += piece;
    }
    ASSERT_TRUE(pipe.WaitUntil([&] { return pipe.buffered() == sent.size(); }));
    EXPECT_LE(pipe.core().held_bytes(), kCapacity + kCapacity / 16);
    std::string read(sent.size(), '\0');
    uint32_t size = static_cast<uint32_t>(read.size());
    ASSERT_EQ(pipe.consumer().ReadData(read.data(), &size,
                                       MOJO_READ_DATA_FLAG_ALL_OR_NONE),
              MOJO_RESULT_OK);
    EXPECT_EQ(read, sent);
  }
}

// Small messages that arrive during a two-phase read never join the buffer
// it points into: the pointer stays good.
TEST_F(DataPipeTest, TwoPhaseReadKeepsItsBufferWhileMessagesArrive) {
  constexpr uint32_t kCapacity = 64 * 1024;
  FedConsumer pipe(kCapacity);
  pipe.Send(kCapacity, "first");
  ASSERT_TRUE(pipe.WaitUntil([&] { return pipe.buffered() == 5; }));
  const void* in;
  uint32_t size;
  ASSERT_EQ(pipe.consumer().BeginReadData(&in, &size), MOJO_RESULT_OK);
  ASSERT_EQ(size, 5u);
  const size_t held = pipe.core().held_bytes();
  for (int i = 0; i < 100; ++i)
    pipe.Send(kCapacity, "0123456789");
  ASSERT_TRUE(pipe.WaitUntil([&] { return pipe.core().held_bytes() > held; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // All of them.
  EXPECT_EQ(std::string_view(static_cast<const char*>(in), 5), "first");
  EXPECT_EQ(pipe.consumer().EndReadData(5), MOJO_RESULT_OK);
  std::string rest;
  for (int i = 0; i < 100; ++i)
    rest += "0123456789";
  ASSERT_TRUE(pipe.WaitUntil([&] { return pipe.buffered() == rest.size(); }));
  EXPECT_EQ(ReadAvailable(pipe.consumer()), rest);
}

// A consumer that speaks the pipe's protocol by hand: it acknowledges what
// it is told to, and reads its socket only once asked to.
class RawConsumer {
 public:
  // The producer of a new pipe of |capacity| bytes, or with |handed_over| a
  // producer taken from a pipe end whose note names |capacity|.
  explicit RawConsumer(uint32_t capacity, bool handed_over = false) {
    if (!handed_over) {
      ScopedDataPipeConsumerHandle consumer;
      CreateDataPipe(capacity, producer_, consumer);
      raw_ = consumer.PassMessagePipe().release();
      return;
    }
    MessagePipe pipe;
    std::vector<uint8_t> note(12, 0);  // Capacity, nothing in flight.
    memcpy(note.data(), &capacity, 4);
    pipe.handle0.endpoint()->SetTransferNote(std::move(note));
    producer_ =
        ScopedDataPipeProducerHandle::FromMessagePipe(std::move(pipe.handle0));
    raw_ = pipe.handle1.release();
  }
  ~RawConsumer() { raw_->Close(); }

  void Ack(uint64_t count) {
    core::RawMessage message;
    message.bytes.resize(16);
    const uint32_t kind = 2;
    memcpy(message.bytes.data(), &kind, 4);
    memcpy(message.bytes.data() + 8, &count, 8);
    raw_->Send(std::move(message));
  }

  // Reads what arrives from now on, counting the data bytes.
  void StartReading() {
    core::Endpoint::Client client;
    client.on_message = [state = state_](core::RawMessage message) {
      std::lock_guard<std::mutex> hold(state->lock);
      state->received += message.bytes.size() - 8;
      state->changed.notify_all();
    };
    client.on_peer_closed = [state = state_] {
      std::lock_guard<std::mutex> hold(state->lock);
      state->closed = true;
      state->changed.notify_all();
    };
    raw_->SetClient(std::move(client));
  }
  // False when nothing changed for kHangBound before |done| held.
  bool WaitUntil(const std::function<bool(uint64_t received, bool closed)>&
                     done) {
    std::unique_lock<std::mutex> hold(state_->lock);
    return state_->changed.wait_for(
        hold, std::chrono::seconds(kHangBound.InSeconds()),
        [&] { return done(state_->received, state_->closed); });
  }

  ScopedDataPipeProducerHandle& producer() { return producer_; }

  // Bytes that have reached this end's socket and wait to be read.
  uint64_t InSocket() const {
    int unread = 0;
    ioctl(raw_->fd(), FIONREAD, &unread);
    return static_cast<uint64_t>(std::max(unread, 0));
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t received = 0;
    bool closed = false;
  };
  ScopedDataPipeProducerHandle producer_;
  core::EndpointPtr raw_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Writes |size| bytes all at once as soon as there is room for them;
// false when there is none for |patience|.
bool WriteWhenThereIsRoom(const ScopedDataPipeProducerHandle& producer,
                          uint32_t size, base::TimeDelta patience) {
  const std::string bytes(size, 'r');
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(patience.InMilliseconds());
  do {
    uint32_t written = size;
    MojoResult result = producer.WriteData(bytes.data(), &written,
                                           MOJO_WRITE_DATA_FLAG_ALL_OR_NONE);
    if (result == MOJO_RESULT_OK)
      return true;
    if (result != MOJO_RESULT_SHOULD_WAIT && result != MOJO_RESULT_OUT_OF_RANGE)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// A consumer that acknowledges every write and reads none leaves the bytes
// in the producer's queue: whatever capacity the pipe has (or a producer
// handed over names), the producer has no room once that queue holds
// kMaxProducerQueueBytes.
TEST_F(DataPipeTest, ProducerQueueIsBoundedWhateverTheCapacity) {
  constexpr uint32_t kWrite = 64 * 1024;
  const struct {
    const char* name;
    bool handed_over;
  } kCases[] = {
      {"a pipe of the largest capacity", false},
      {"a producer handed over naming the largest capacity", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawConsumer pipe(core::kMaxDataPipeCapacity, c.handed_over);
    uint64_t written = 0;
    while (written < core::kMaxDataPipeCapacity &&
           WriteWhenThereIsRoom(pipe.producer(), kWrite,
                                base::Milliseconds(200))) {
      written += kWrite;
      pipe.Ack(kWrite);
    }
    // What the socket did not take waits in the producer's queue: its
    // bound and one write past it.
    const uint64_t queued = written - pipe.InSocket();
    EXPECT_LE(queued, core::kMaxProducerQueueBytes + kWrite);
    EXPECT_GE(queued, core::kMaxProducerQueueBytes);
  }
}

// A consumer cannot have read more than was sent: acknowledging more
// breaks the protocol, and the producer's next use closes the pipe.
TEST_F(DataPipeTest, AcknowledgingMoreThanIsInFlightClosesThePipe) {
  constexpr uint32_t kCapacity = 16;
  const struct {
    const char* name;
    uint32_t written;
    std::vector<uint64_t> acks;
    bool closed;
  } kCases[] = {
      {"all that was written", 10, {10}, false},
      {"all that was written, in two parts", 10, {4, 6}, false},
      {"one byte more", 10, {11}, true},
      {"one byte more, in two parts", 10, {4, 7}, true},
      {"with nothing written", 0, {1}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawConsumer pipe(kCapacity);
    uint32_t written;
    if (c.written) {
      ASSERT_EQ(Write(pipe.producer(), std::string(c.written, 'w'), &written),
                MOJO_RESULT_OK);
    }
    for (uint64_t ack : c.acks)
      pipe.Ack(ack);
    if (!c.closed) {
      // The whole capacity is free again once the acknowledgements are in.
      EXPECT_TRUE(
          WriteWhenThereIsRoom(pipe.producer(), kCapacity, kHangBound));
      continue;
    }
    ASSERT_EQ(WaitFor(pipe.producer(), MOJO_HANDLE_SIGNAL_PEER_CLOSED),
              MOJO_RESULT_OK);
    EXPECT_EQ(Write(pipe.producer(), "x", &written),
              MOJO_RESULT_FAILED_PRECONDITION);
    // That use closed the pipe: the consumer sees it gone.
    pipe.StartReading();
    EXPECT_TRUE(pipe.WaitUntil([](uint64_t, bool closed) { return closed; }));
  }
}

// A consumer that acknowledges everything and reads nothing from its
// socket leaves the stream in the producer's queue: the producer has no
// room while that queue holds more than the capacity, and room again once
// it drains.
TEST_F(DataPipeTest, ProducerHasNoRoomWhileItsQueueHoldsTheCapacity) {
  constexpr uint32_t kCapacity = 64 * 1024;
  constexpr uint64_t kGiveUp = 16 * 1024 * 1024;
  RawConsumer pipe(kCapacity);
  uint64_t written = 0;
  while (written < kGiveUp &&
         WriteWhenThereIsRoom(pipe.producer(), kCapacity,
                              base::Milliseconds(200))) {
    written += kCapacity;
    pipe.Ack(kCapacity);
  }
  // What is in flight, what the queue may hold, one write past it and the
  // socket's own buffers.
  EXPECT_LE(written, uint64_t{1024 * 1024});
  // A watcher hears of the room once the consumer reads.
  SimpleWatcher watcher;
  base::RunLoop loop;
  MojoResult result = MOJO_RESULT_SHOULD_WAIT;
  watcher.Watch(pipe.producer(), MOJO_HANDLE_SIGNAL_WRITABLE,
                base::BindRepeating(
                    [](MojoResult* out, base::RepeatingClosure quit,
                       MojoResult r, const HandleSignalsState&) {
                      *out = r;
                      quit.Run();
                    },
                    &result, loop.QuitClosure()));
  ASSERT_EQ(watcher.Arm(), MOJO_RESULT_OK);  // No room yet.
  pipe.StartReading();
  RunBounded(loop);
  EXPECT_EQ(result, MOJO_RESULT_OK);
  EXPECT_TRUE(pipe.WaitUntil(
      [&](uint64_t received, bool) { return received == written; }));
}

// A producer that does not read its acknowledgements leaves at most one
// waiting in the consumer's queue: what is read meanwhile is added to it.
TEST_F(DataPipeTest, ConsumerQueuesOneAcknowledgementAtATime) {
  constexpr int kPieces = 2000;
  constexpr uint32_t kCapacity = 16;
  RawProducer pipe(kCapacity);
  for (int i = 0; i < kPieces; ++i) {
    pipe.Send(kCapacity, std::string(kCapacity, 'p'));
    ASSERT_EQ(WaitFor(pipe.consumer(), kReadable), MOJO_RESULT_OK);
    ASSERT_EQ(ReadAvailable(pipe.consumer()).size(), kCapacity);
  }
  const RawProducer::Acks acks = pipe.ReadAcks(uint64_t{kPieces} * kCapacity);
  EXPECT_EQ(acks.bytes, uint64_t{kPieces} * kCapacity);
  // The acknowledgements the socket took (a few hundred), and a few sums.
  EXPECT_LT(acks.messages, kPieces / 2);
}

TEST_F(DataPipeTest, EndInATwoPhaseOperationIsNotHandedOn) {
  Create(16);
  void* out;
  uint32_t size;
  ASSERT_EQ(producer_.BeginWriteData(&out, &size), MOJO_RESULT_OK);
  memcpy(out, "kept", 4);
  MojoResult result = MOJO_RESULT_OK;
  EXPECT_FALSE(producer_.PassMessagePipe(&result).is_valid());
  EXPECT_EQ(result, MOJO_RESULT_BUSY);
  ASSERT_TRUE(producer_.is_valid());
  EXPECT_EQ(producer_.EndWriteData(4), MOJO_RESULT_OK);
  producer_ = ScopedDataPipeProducerHandle::FromMessagePipe(
      producer_.PassMessagePipe(&result));
  EXPECT_EQ(result, MOJO_RESULT_OK);

  ASSERT_EQ(WaitFor(consumer_, kReadable), MOJO_RESULT_OK);
  const void* in;
  ASSERT_EQ(consumer_.BeginReadData(&in, &size), MOJO_RESULT_OK);
  EXPECT_FALSE(consumer_.PassMessagePipe(&result).is_valid());
  EXPECT_EQ(result, MOJO_RESULT_BUSY);
  ASSERT_TRUE(consumer_.is_valid());
  EXPECT_EQ(consumer_.EndReadData(2), MOJO_RESULT_OK);
  consumer_ = ScopedDataPipeConsumerHandle::FromMessagePipe(
      consumer_.PassMessagePipe(&result));
  EXPECT_EQ(result, MOJO_RESULT_OK);
  producer_.reset();
  EXPECT_EQ(ReadToEnd(consumer_), "pt");
}

// ------------------------------------------------------------- watcher

class WatcherTest : public DataPipeTest {
 protected:
  void Watch(MojoHandleSignals signals) {
    watcher_.Watch(consumer_, signals,
                   base::BindRepeating(&WatcherTest::OnReady,
                                       base::Unretained(this)));
  }
  void OnReady(MojoResult result, const HandleSignalsState& state) {
    results_.push_back(result);
    if (quit_)
      quit_.Run();
  }
  void RunUntilNotified() {
    base::RunLoop loop;
    quit_ = loop.QuitClosure();
    loop.Run();
    quit_.Reset();
  }
  void WriteByte() {
    uint32_t written;
    ASSERT_EQ(Write(producer_, "x", &written), MOJO_RESULT_OK);
  }

  SimpleWatcher watcher_;
  std::vector<MojoResult> results_;
  base::RepeatingClosure quit_;
};

TEST_F(WatcherTest, NotifiesOnlyWhenArmed) {
  Create(0);
  Watch(MOJO_HANDLE_SIGNAL_READABLE);
  WriteByte();  // Not armed yet: nothing reported.
  base::RunLoop().RunUntilIdle();
  EXPECT_TRUE(results_.empty());

  // Data is there already: Arm refuses and says why.
  MojoResult ready = MOJO_RESULT_SHOULD_WAIT;
  HandleSignalsState state;
  // The byte may still be on its way.
  while (watcher_.Arm(&ready, &state) == MOJO_RESULT_OK)
    RunUntilNotified();
  EXPECT_EQ(ready, MOJO_RESULT_OK);
  EXPECT_TRUE(state.readable());
  results_.clear();

  EXPECT_EQ(ReadAvailable(consumer_), "x");
  EXPECT_EQ(watcher_.Arm(), MOJO_RESULT_OK);
  WriteByte();
  RunUntilNotified();
  EXPECT_EQ(results_, std::vector<MojoResult>{MOJO_RESULT_OK});

  // Not re-armed: more data reports nothing.
  WriteByte();
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(results_.size(), 1u);
  watcher_.ArmOrNotify();  // Data is there: posted at once.
  RunUntilNotified();
  EXPECT_EQ(results_.size(), 2u);
}

TEST_F(WatcherTest, ClosingTheHandleCancels) {
  Create(0);
  Watch(MOJO_HANDLE_SIGNAL_READABLE);
  consumer_.reset();
  RunUntilNotified();
  EXPECT_EQ(results_, std::vector<MojoResult>{MOJO_RESULT_CANCELLED});
  EXPECT_FALSE(watcher_.IsWatching());
}

TEST_F(WatcherTest, CancelDropsPostedNotifications) {
  Create(0);
  Watch(MOJO_HANDLE_SIGNAL_READABLE);
  WriteByte();
  watcher_.ArmOrNotify();
  watcher_.Cancel();
  base::RunLoop().RunUntilIdle();
  EXPECT_TRUE(results_.empty());
}

TEST_F(WatcherTest, UnsatisfiableSignalsReportFailedPrecondition) {
  Create(0);
  Watch(MOJO_HANDLE_SIGNAL_READABLE);
  ASSERT_EQ(watcher_.Arm(), MOJO_RESULT_OK);
  producer_.reset();  // Nothing was written: readable can never come.
  RunUntilNotified();
  EXPECT_EQ(results_,
            std::vector<MojoResult>{MOJO_RESULT_FAILED_PRECONDITION});
}

// ------------------------------------------------------------- transfer

// Writes all of |text|, waiting for room; false once the consumer is gone
// (or nothing moved for kHangBound).
bool WriteAll(const ScopedDataPipeProducerHandle& producer,
              std::string_view text) {
  while (!text.empty()) {
    uint32_t size = static_cast<uint32_t>(text.size());
    MojoResult result = producer.WriteData(text.data(), &size, 0);
    if (result == MOJO_RESULT_SHOULD_WAIT) {
      if (WaitFor(producer, MOJO_HANDLE_SIGNAL_WRITABLE) != MOJO_RESULT_OK)
        return false;
      continue;
    }
    if (result != MOJO_RESULT_OK)
      return false;
    text.remove_prefix(size);
  }
  return true;
}

class StreamerImpl : public test::mojom::Streamer {
 public:
  void Drain(ScopedDataPipeConsumerHandle consumer,
             DrainCallback callback) override {
    std::move(callback).Run(ReadToEnd(consumer));
  }
  void Fill(ScopedDataPipeProducerHandle producer,
            const std::string& text) override {
    WriteAll(producer, text);
  }
  void Carry(test::mojom::CargoPtr cargo, CarryCallback callback) override {
    std::move(callback).Run(std::move(cargo));
  }
};

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>('a' + (i * 7) % 26);
  return text;
}

// A Streamer receiver on a thread of its own.
class StreamerThread {
 public:
  StreamerThread() : thread_("streamer") {
    thread_.StartWithOptions(base::Thread::Options(base::MessagePumpType::IO, 0));
    thread_.task_runner()->PostTask(
        FROM_HERE,
        base::BindOnce(
            [](StreamerThread* self,
               PendingReceiver<test::mojom::Streamer> pending) {
              self->receiver_ =
                  std::make_unique<Receiver<test::mojom::Streamer>>(
                      &self->impl_, std::move(pending));
            },
            this, remote_.BindNewPipeAndPassReceiver()));
  }
  ~StreamerThread() {
    thread_.task_runner()->PostTask(
        FROM_HERE, base::BindOnce([](StreamerThread* self) {
          self->receiver_.reset();
        }, this));
    thread_.Stop();
  }

  test::mojom::Streamer* operator->() { return remote_.get(); }

 private:
  base::Thread thread_;
  StreamerImpl impl_;
  std::unique_ptr<Receiver<test::mojom::Streamer>> receiver_;
  Remote<test::mojom::Streamer> remote_;
};

using DataPipeDeathTest = DataPipeTest;

// An end in a two-phase operation sent in a call would be closed with the
// call, freeing the buffer its caller still holds: the call is refused as
// a fatal error instead, before anything can touch freed memory.
TEST_F(DataPipeDeathTest, EndInATwoPhaseOperationSentInACallIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    std::function<void(Remote<test::mojom::Streamer>&)> send;
  } kCases[] = {
      {"producer in a two-phase write",
       [this](Remote<test::mojom::Streamer>& remote) {
         void* out;
         uint32_t size;
         ASSERT_EQ(producer_.BeginWriteData(&out, &size), MOJO_RESULT_OK);
         remote->Fill(std::move(producer_), "text");
         memcpy(out, "late", 4);
       }},
      {"consumer in a two-phase read",
       [this](Remote<test::mojom::Streamer>& remote) {
         uint32_t written = 4;
         ASSERT_EQ(producer_.WriteData("data", &written, 0), MOJO_RESULT_OK);
         ASSERT_EQ(WaitFor(consumer_, kReadable), MOJO_RESULT_OK);
         const void* in;
         uint32_t size;
         ASSERT_EQ(consumer_.BeginReadData(&in, &size), MOJO_RESULT_OK);
         remote->Drain(std::move(consumer_), base::DoNothing());
         EXPECT_EQ(std::string_view(static_cast<const char*>(in), 4), "data");
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          Create(64);
          Remote<test::mojom::Streamer> remote;
          PendingReceiver<test::mojom::Streamer> receiver =
              remote.BindNewPipeAndPassReceiver();
          c.send(remote);
        },
        "data pipe end in a two-phase operation was sent in a call");
  }
}

TEST_F(DataPipeTest, ConsumerTravelsWithItsUnreadBytes) {
  Create(0);
  uint32_t written;
  ASSERT_EQ(Write(producer_, "skip", &written), MOJO_RESULT_OK);
  ASSERT_EQ(Write(producer_, "-kept", &written), MOJO_RESULT_OK);
  ASSERT_EQ(WaitFor(consumer_, kReadable), MOJO_RESULT_OK);
  const void* in;
  uint32_t size;
  ASSERT_EQ(consumer_.BeginReadData(&in, &size), MOJO_RESULT_OK);
  ASSERT_EQ(consumer_.EndReadData(4), MOJO_RESULT_OK);

  StreamerThread streamer;
  std::string text;
  base::RunLoop loop;
  streamer->Drain(std::move(consumer_),
                  test::StoreAndRun<const std::string&>(&text,
                                                        loop.QuitClosure()));
  ASSERT_EQ(Write(producer_, "-and more", &written), MOJO_RESULT_OK);
  producer_.reset();
  loop.Run();
  EXPECT_EQ(text, "-kept-and more");
}

TEST_F(DataPipeTest, ProducerHandedOnKeepsItsCapacityAndUnreadCount) {
  Create(32);
  uint32_t written;
  ASSERT_EQ(Write(producer_, "0123456789", &written), MOJO_RESULT_OK);
  ScopedDataPipeProducerHandle moved =
      ScopedDataPipeProducerHandle::FromMessagePipe(
          producer_.PassMessagePipe());
  EXPECT_FALSE(producer_.is_valid());
  // Its successor knows that 10 of its 32 bytes are unread.
  ASSERT_EQ(Write(moved, std::string(40, 'z'), &written), MOJO_RESULT_OK);
  EXPECT_EQ(written, 22u);
  moved.reset();
  EXPECT_EQ(ReadToEnd(consumer_), "0123456789" + std::string(22, 'z'));
}

TEST_F(DataPipeTest, StreamsBetweenThreadsKeepOrder) {
  Create(4096);
  StreamerThread streamer;
  const std::string text = Pattern(1 << 20);
  streamer->Fill(std::move(producer_), text);
  EXPECT_EQ(ReadToEnd(consumer_), text);
}

MOJO_TEST_CHILD_MAIN(StreamerProcess) {
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  IncomingInvitation invitation = IncomingInvitation::Accept(std::move(endpoint));
  StreamerImpl impl;
  Receiver<test::mojom::Streamer> receiver(
      &impl, PendingReceiver<test::mojom::Streamer>(
                 invitation.ExtractMessagePipe(uint64_t{0})));
  base::RunLoop loop;
  receiver.set_disconnect_handler(loop.QuitClosure());
  loop.Run();
  return 0;
}

// A Streamer receiver in a child process.
class StreamerChild {
 public:
  StreamerChild() {
    PlatformChannel channel;
    pid_ = test::SpawnChild("StreamerProcess", channel.TakeRemoteEndpoint());
    OutgoingInvitation invitation;
    remote_.Bind(PendingRemote<test::mojom::Streamer>(
        invitation.AttachMessagePipe(uint64_t{0}), 0));
    OutgoingInvitation::Send(std::move(invitation), pid_,
                             channel.TakeLocalEndpoint());
  }

  bool started() const { return pid_ > 0; }
  test::mojom::Streamer* operator->() { return remote_.get(); }

  // Lets the child go; its exit code.
  int Finish() {
    remote_.reset();
    return test::WaitForChild(pid_);
  }

 private:
  pid_t pid_;
  Remote<test::mojom::Streamer> remote_;
};

TEST_F(DataPipeTest, BothEndsReachAnotherProcess) {
  StreamerChild child;
  ASSERT_TRUE(child.started());

  // The child fills a pipe whose consumer stays here...
  const std::string text = Pattern(300 * 1000);
  Create(16 * 1024);
  child->Fill(std::move(producer_), text);
  EXPECT_EQ(ReadToEnd(consumer_), text);

  // ...and drains one whose producer stays here.
  Create(0);
  std::string echoed;
  base::RunLoop loop;
  child->Drain(std::move(consumer_),
               test::StoreAndRun<const std::string&>(&echoed,
                                                     loop.QuitClosure()));
  StreamerImpl().Fill(std::move(producer_), text);
  loop.Run();
  EXPECT_EQ(echoed, text);

  EXPECT_EQ(child.Finish(), 0);
}

// ------------------------------------------------------------- producers
// that move while they stream: whatever the timing, every byte arrives once
// and in order. Bounded runs; a run that stops moving fails after
// kHangBound.

// Random bytes, so that a piece lost or repeated anywhere shows.
std::string RandomText(std::mt19937& random, size_t size) {
  std::string text(size, '\0');
  for (char& byte : text)
    byte = static_cast<char>(random());
  return text;
}

// Counts the runs whose stream arrived other than it was written, and says
// where the first of them went wrong (rather than printing megabytes).
class LostRuns {
 public:
  void Check(const std::string& got, const std::string& written) {
    if (got == written)
      return;
    if (count_++ > 0)
      return;
    const size_t at = static_cast<size_t>(
        std::mismatch(got.begin(), got.end(), written.begin(), written.end())
            .first -
        got.begin());
    first_ = std::to_string(got.size()) + " of " +
             std::to_string(written.size()) +
             " bytes arrived, the first wrong one at " + std::to_string(at);
  }
  int count() const { return count_; }
  const std::string& first() const { return first_; }

 private:
  int count_ = 0;
  std::string first_;
};

// Sends |pipe| over a fresh message pipe (a socket, as between processes)
// and returns the end that arrives.
ScopedMessagePipeHandle ThroughSocket(ScopedMessagePipeHandle pipe) {
  auto [in, out] = core::Endpoint::CreatePair();
  std::promise<core::EndpointPtr> arrived;
  std::future<core::EndpointPtr> arrival = arrived.get_future();
  core::Endpoint::Client client;
  client.on_message = [&arrived](core::RawMessage message) {
    arrived.set_value(message.handles.empty() ? nullptr
                                              : message.handles.front());
  };
  out->SetClient(std::move(client));
  core::RawMessage message;
  message.handles.push_back(pipe.release());
  in->Send(std::move(message));
  core::EndpointPtr end;
  if (arrival.wait_for(std::chrono::seconds(kHangBound.InSeconds())) ==
      std::future_status::ready) {
    end = arrival.get();
  } else {
    ADD_FAILURE() << "the pipe end did not arrive";
  }
  out->SetClient({});
  in->Close();
  out->Close();
  return ScopedMessagePipeHandle(std::move(end));
}

// A producer handed to another thread in a call, before or after its first
// write, streams all it is given, however small its pipe.
TEST_F(DataPipeTest, ProducerHandedToAnotherThreadStreamsEverything) {
  // Streams longer than the default capacity: a successor that took the
  // default for its room would write more than the pipe holds.
  constexpr size_t kSize = 3 << 19;
  constexpr int kRuns = 10;
  const struct {
    uint32_t capacity;
    size_t written_first;
  } kCases[] = {
      {4096, 0},
      {4096, 1000},
      {64 * 1024, 64 * 1024},  // Full when it moves.
      {0, 0},  // The default capacity, nothing unread.
  };
  StreamerThread streamer;
  std::mt19937 random(1);
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", "
                                    << c.written_first << " written first");
    LostRuns lost;
    for (int run = 0; run < kRuns; ++run) {
      const std::string text = RandomText(random, kSize);
      ScopedDataPipeProducerHandle producer;
      ScopedDataPipeConsumerHandle consumer;
      ASSERT_EQ(CreateDataPipe(c.capacity, producer, consumer),
                MOJO_RESULT_OK);
      ASSERT_TRUE(WriteAll(producer, std::string_view(text).substr(
                                         0, c.written_first)));
      streamer->Fill(std::move(producer), text.substr(c.written_first));
      lost.Check(ReadToEnd(consumer), text);
      if (HasFailure())
        return;  // Hung: the other runs would too.
    }
    EXPECT_EQ(lost.count(), 0) << "of " << kRuns << "; first: "
                               << lost.first();
  }
}

TEST_F(DataPipeTest, ProducerSentToAnotherProcessAfterAWriteGoesOn) {
  constexpr int kRuns = 30;
  StreamerChild child;
  ASSERT_TRUE(child.started());
  std::mt19937 random(2);
  LostRuns lost;
  for (int run = 0; run < kRuns; ++run) {
    const std::string text = RandomText(random, 3 << 19);
    constexpr size_t kFirstPiece = 1000;
    Create(64 * 1024);
    ASSERT_TRUE(
        WriteAll(producer_, std::string_view(text).substr(0, kFirstPiece)));
    child->Fill(std::move(producer_), text.substr(kFirstPiece));
    lost.Check(ReadToEnd(consumer_), text);
    consumer_.reset();
    if (HasFailure())
      break;  // Hung: the other runs would too.
  }
  EXPECT_EQ(lost.count(), 0) << "of " << kRuns << "; first: " << lost.first();
  EXPECT_EQ(child.Finish(), 0);
}

// A producer takes its state along with its pipe's end: handed on through
// a socket, again and again, it leaves nothing behind (no relay, no
// descriptor) as long as nothing waits in its queues.
TEST_F(DataPipeTest, ProducerHandedOnThroughSocketsLeavesNothingBehind) {
  constexpr int kHandOns = 500;
  Create(4096);
  const size_t before = base::test::OpenDescriptorCount();
  std::string text;
  for (int i = 0; i < kHandOns; ++i) {
    const std::string byte(1, static_cast<char>('a' + i % 26));
    uint32_t written;
    ASSERT_EQ(Write(producer_, byte, &written), MOJO_RESULT_OK);
    text += byte;
    producer_ = ScopedDataPipeProducerHandle::FromMessagePipe(
        ThroughSocket(producer_.PassMessagePipe()));
  }
  EXPECT_LE(base::test::OpenDescriptorCount(), before + 2);
  ASSERT_TRUE(WriteAll(producer_, "."));
  producer_.reset();
  EXPECT_EQ(ReadToEnd(consumer_), text + ".");
}

// Waits for one message on |endpoint|; null when the peer closed first.
std::optional<core::RawMessage> NextMessage(const core::EndpointPtr& endpoint) {
  auto arrived = std::make_shared<std::promise<std::optional<core::RawMessage>>>();
  auto once = std::make_shared<std::once_flag>();
  core::Endpoint::Client client;
  client.on_message = [arrived, once](core::RawMessage message) {
    std::call_once(*once, [&] { arrived->set_value(std::move(message)); });
  };
  client.on_peer_closed = [arrived, once] {
    std::call_once(*once, [&] { arrived->set_value(std::nullopt); });
  };
  std::future<std::optional<core::RawMessage>> arrival = arrived->get_future();
  endpoint->SetClient(std::move(client));
  std::optional<core::RawMessage> message;
  if (arrival.wait_for(std::chrono::seconds(kHangBound.InSeconds())) ==
      std::future_status::ready) {
    message = arrival.get();
  } else {
    ADD_FAILURE() << "nothing arrived";
  }
  endpoint->SetClient({});
  return message;
}

MOJO_TEST_CHILD_MAIN(HandsOnADataPipe) {
  IncomingInvitation invitation = IncomingInvitation::Accept(std::move(endpoint));
  ScopedMessagePipeHandle pipe = invitation.ExtractMessagePipe(uint64_t{0});
  ScopedDataPipeProducerHandle producer;
  ScopedDataPipeConsumerHandle consumer;
  CreateDataPipe(64, producer, consumer);
  uint32_t written = 15;
  if (producer.WriteData("from the child;", &written, 0) != MOJO_RESULT_OK)
    return 1;
  core::RawMessage message;
  message.handles.push_back(producer.PassMessagePipe().release());
  message.handles.push_back(consumer.PassMessagePipe().release());
  pipe.endpoint()->Send(std::move(message));
  // Gone as soon as the ends have arrived.
  return NextMessage(pipe.endpoint()) ? 0 : 2;
}

// The process that hands a producer on may exit at once: the stream goes on
// without it.
TEST_F(DataPipeTest, ProducerOutlivesTheProcessThatHandedItOn) {
  PlatformChannel channel;
  const pid_t child =
      test::SpawnChild("HandsOnADataPipe", channel.TakeRemoteEndpoint());
  ASSERT_GT(child, 0);
  OutgoingInvitation invitation;
  ScopedMessagePipeHandle pipe = invitation.AttachMessagePipe(uint64_t{0});
  OutgoingInvitation::Send(std::move(invitation), child,
                           channel.TakeLocalEndpoint());
  std::optional<core::RawMessage> ends = NextMessage(pipe.endpoint());
  ASSERT_TRUE(ends);
  ASSERT_EQ(ends->handles.size(), 2u);
  pipe.endpoint()->Send(core::RawMessage{{'o', 'k'}, {}});
  ASSERT_EQ(test::WaitForChild(child), 0);

  ScopedDataPipeProducerHandle producer =
      ScopedDataPipeProducerHandle::FromMessagePipe(
          ScopedMessagePipeHandle(std::move(ends->handles[0])));
  ScopedDataPipeConsumerHandle consumer =
      ScopedDataPipeConsumerHandle::FromMessagePipe(
          ScopedMessagePipeHandle(std::move(ends->handles[1])));
  EXPECT_TRUE(WriteAll(producer, " and the parent's."));
  producer.reset();
  EXPECT_EQ(ReadToEnd(consumer), "from the child; and the parent's.");
}

// Random streams (capacity, pieces) whose producer is handed on at random
// points, in place or through a socket, while another thread drains them.
TEST_F(DataPipeTest, ProducerMovedMidStreamLosesNothing) {
  constexpr uint32_t kRuns = 100;
  StreamerThread streamer;
  LostRuns lost;
  for (uint32_t seed = 0; seed < kRuns; ++seed) {
    std::mt19937 random(seed);
    const uint32_t capacity =
        std::uniform_int_distribution<uint32_t>(1, 64 * 1024)(random);
    const std::string text = RandomText(
        random, std::uniform_int_distribution<size_t>(0, 512 * 1024)(random));
    ScopedDataPipeProducerHandle producer;
    ScopedDataPipeConsumerHandle consumer;
    ASSERT_EQ(CreateDataPipe(capacity, producer, consumer), MOJO_RESULT_OK);
    std::string drained;
    base::RunLoop drained_loop;
    streamer->Drain(std::move(consumer),
                    test::StoreAndRun<const std::string&>(
                        &drained, drained_loop.QuitClosure()));
    std::string_view rest = text;
    while (!rest.empty()) {
      const uint32_t step = random() % 6;
      if (step == 0) {
        producer = ScopedDataPipeProducerHandle::FromMessagePipe(
            ThroughSocket(producer.PassMessagePipe()));
      } else if (step == 1) {
        producer = ScopedDataPipeProducerHandle::FromMessagePipe(
            producer.PassMessagePipe());
      } else {
        const size_t piece = std::min<size_t>(
            rest.size(),
            std::uniform_int_distribution<size_t>(1, 2 * capacity)(random));
        if (!WriteAll(producer, rest.substr(0, piece)))
          break;  // The consumer gave up: the run lost data.
        rest.remove_prefix(piece);
      }
    }
    producer.reset();
    ASSERT_TRUE(RunBounded(drained_loop)) << "seed " << seed;
    lost.Check(drained, text);
    if (HasFailure())
      break;  // Hung: the other runs would too.
  }
  EXPECT_EQ(lost.count(), 0) << "of " << kRuns << "; first: " << lost.first();
}

}  // namespace
}  // namespace mojo
