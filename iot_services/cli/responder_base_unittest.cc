#include "iot_services/cli/responder_base.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/run_loop.h"
#include "base/test/run_until.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "base/threading/thread.h"
#include "external_mojo/test/test_util.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/test/store_and_run.h"

namespace ondrel {
namespace {

using iot::cli::mojom::Responder;
using iot::cli::mojom::ResponseStream;

// Keeps each command's wrapper so that the test writes its output.
class HeldResponder : public ResponderBase {
 public:
  HeldResponder() : ResponderBase("usage text", 3000) {}
  void HandleCommand(const std::vector<std::string>& args,
                     base::scoped_refptr<ResponderWrapper> wrapper) override {
    last_args = args;
    ++commands;
    this->wrapper = std::move(wrapper);
  }
  std::vector<std::string> last_args;
  int commands = 0;
  base::scoped_refptr<ResponderWrapper> wrapper;
};

struct ReadResult {
  std::string text;
  int32_t status = -1;
  int replies = 0;
};

ResponseStream::ReadCallback Record(ReadResult* result) {
  return base::BindOnce(
      [](ReadResult* out, const std::string& text, int32_t status) {
        out->text = text;
        out->status = status;
        ++out->replies;
      },
      result);
}

class ResponderBaseTest : public testing::Test {
 protected:
  ResponderBaseTest() {
    responder_.AddReceiver(remote_.BindNewPipeAndPassReceiver());
  }

  // The stream's implementation owns itself until its pipe's closure has
  // been handled.
  void TearDown() override {
    if (!responder_.wrapper)
      return;
    stream_.reset();
    test::RunUntil([&] { return !responder_.wrapper->Write(""); });
  }

  void Run(std::vector<std::string> words) {
    stream_ = RunOn(remote_, std::move(words));
    ASSERT_TRUE(responder_.wrapper);
  }

  // The stream a Run on |connection| answers, or an unbound one when the
  // connection was closed instead.
  static mojo::Remote<ResponseStream> RunOn(
      mojo::Remote<Responder>& connection,
      std::vector<std::string> words) {
    mojo::Remote<ResponseStream> stream;
    base::RunLoop loop;
    connection.set_disconnect_handler(loop.QuitClosure());
    connection->Run(words,
                    base::BindOnce(
                        [](mojo::Remote<ResponseStream>* stream,
                           base::OnceClosure done,
                           mojo::PendingRemote<ResponseStream> pending) {
                          stream->Bind(std::move(pending));
                          std::move(done).Run();
                        },
                        &stream, loop.QuitClosure()));
    loop.Run();
    return stream;
  }

  mojo::Remote<Responder> Connect() {
    mojo::Remote<Responder> connection;
    responder_.AddReceiver(connection.BindNewPipeAndPassReceiver());
    return connection;
  }

  ReadResult Read() {
    ReadResult result;
    base::RunLoop loop;
    stream_->Read(base::BindOnce(
        [](ReadResult* out, base::OnceClosure done, const std::string& text,
           int32_t status) {
          out->text = text;
          out->status = status;
          ++out->replies;
          std::move(done).Run();
        },
        &result, loop.QuitClosure()));
    loop.Run();
    return result;
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  HeldResponder responder_;
  mojo::Remote<Responder> remote_;
  mojo::Remote<ResponseStream> stream_;
};

TEST_F(ResponderBaseTest, AnswersTimeoutAndUsage) {
  base::RunLoop loop;
  uint32_t timeout = 0;
  std::string usage;
  remote_->GetTimeout(base::BindOnce([](uint32_t* out, uint32_t value) {
                        *out = value;
                      }, &timeout));
  remote_->GetUsage(
      mojo::test::StoreAndRun<const std::string&>(&usage, loop.QuitClosure()));
  loop.Run();
  EXPECT_EQ(timeout, 3000u);
  EXPECT_EQ(usage, "usage text");
}

TEST_F(ResponderBaseTest, OutputWrittenBeforeTheFirstReadComesInOnePiece) {
  Run({"usb_dock", "status"});
  EXPECT_EQ(responder_.last_args,
            (std::vector<std::string>{"usb_dock", "status"}));
  EXPECT_TRUE(responder_.wrapper->Write("a"));
  *responder_.wrapper << "b";
  EXPECT_TRUE(responder_.wrapper->Finish(/*failed=*/false));
  ReadResult result = Read();
  EXPECT_EQ(result.text, "ab");
  EXPECT_EQ(result.status, ResponderWrapper::kFinished);
  // Output after the final status changes nothing.
  EXPECT_TRUE(responder_.wrapper->Write("late"));
}

TEST_F(ResponderBaseTest, ClosedStreamMakesWritesFail) {
  Run({"x"});
  stream_.reset();
  test::RunUntil([&] { return !responder_.wrapper->Write("x"); });
  EXPECT_FALSE(responder_.wrapper->Finish(false));
}

TEST_F(ResponderBaseTest, WritesFromAnotherThreadKeepTheirOrder) {
  Run({"x"});
  base::Thread writer("writer");
  writer.Start();
  writer.task_runner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](base::scoped_refptr<ResponderWrapper> wrapper) {
                       for (char c = '0'; c <= '9'; ++c)
                         wrapper->Write(std::string(1, c));
                       wrapper->Finish(/*failed=*/true);
                     },
                     responder_.wrapper));
  std::string text;
  ReadResult result;
  do {
    result = Read();
    text += result.text;
  } while (result.status == ResponderWrapper::kMoreOutput);
  EXPECT_EQ(text, "0123456789");
  EXPECT_EQ(result.status, ResponderWrapper::kFailed);
}

// A tool that runs commands and keeps their streams open: each connection
// gets so many streams; a Run beyond that closes its connection without
// running the command. All together get so many: then a Run from a
// connection holding fewer than another closes the oldest stream of the
// connection holding the most. A stream closed makes room.
TEST_F(ResponderBaseTest, OpenStreamsAreCappedPerConnectionAndInAll) {
  using Streams = std::vector<mojo::Remote<ResponseStream>>;
  const auto run_on = [](mojo::Remote<Responder>& connection) {
    return RunOn(connection, {"x"});
  };
  base::test::ScopedLogCapture log;

  // One connection.
  Streams streams;
  for (size_t i = 0; i < ResponderBase::kMaxOpenStreamsPerClient; ++i) {
    streams.push_back(run_on(remote_));
    ASSERT_TRUE(streams.back().is_bound());
  }
  EXPECT_FALSE(run_on(remote_).is_bound());
  EXPECT_FALSE(remote_.is_connected());
  EXPECT_EQ(responder_.commands,
            static_cast<int>(ResponderBase::kMaxOpenStreamsPerClient));
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_WARNING,
      "Refused a debug command and closed its connection: 16 output streams "
      "are open on it (at most 16)"));

  // More connections, up to the bound of all; the first one's streams
  // still count.
  std::vector<mojo::Remote<Responder>> connections;
  while (streams.size() < ResponderBase::kMaxOpenStreams) {
    if (streams.size() % ResponderBase::kMaxOpenStreamsPerClient == 0)
      connections.push_back(Connect());
    streams.push_back(run_on(connections.back()));
    ASSERT_TRUE(streams.back().is_bound());
  }
  // A new connection still runs its commands: for each, the oldest stream
  // of the connections holding the most is closed (the first connection's
  // first goes first), until it holds as many as any other; a Run beyond
  // that is refused. 64 streams over 5 connections: 13 become its.
  task_environment_.AdvanceClock(ResponderBase::kRefusalLogInterval);
  mojo::Remote<Responder> newcomer = Connect();
  Streams newcomer_streams;
  for (;;) {
    mojo::Remote<ResponseStream> stream = run_on(newcomer);
    if (!stream.is_bound()) break;
    newcomer_streams.push_back(std::move(stream));
  }
  EXPECT_EQ(newcomer_streams.size(), 13u);
  EXPECT_FALSE(newcomer.is_connected());
  const auto closed_streams = [&streams] {
    size_t closed = 0;
    for (const auto& stream : streams) closed += stream.IsPeerClosed();
    return closed;
  };
  ASSERT_TRUE(
      base::test::RunUntilWithin([&] { return closed_streams() == 13; }));
  EXPECT_TRUE(streams.front().IsPeerClosed());
  EXPECT_EQ(responder_.open_stream_count(), ResponderBase::kMaxOpenStreams);
  EXPECT_EQ(responder_.commands,
            static_cast<int>(ResponderBase::kMaxOpenStreams) + 13);
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_WARNING,
      "Closed the oldest output stream of a debug-command connection that "
      "holds 16, the most, to run a command of another: 64 output streams "
      "are open (at most 64)"));
  // The next ones within 10 s are not logged.
  EXPECT_EQ(log.CountContaining("Closed the oldest output stream"), 1u);
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_WARNING,
      "Refused a debug command and closed its connection: 64 output streams "
      "are open (at most 64)"));

  // A stream closed by its tool makes room for one more command, closing
  // no other.
  newcomer_streams.front().reset();
  test::RunUntil([&] {
    return responder_.open_stream_count() < ResponderBase::kMaxOpenStreams;
  });
  mojo::Remote<Responder> next = Connect();
  EXPECT_TRUE(run_on(next).is_bound());
  EXPECT_EQ(responder_.open_stream_count(), ResponderBase::kMaxOpenStreams);
  EXPECT_EQ(closed_streams(), 13u);
}

// The wrapper's reading rules, without a pipe in between.
class ResponderWrapperTest : public testing::Test {
 protected:
  base::test::TaskEnvironment task_environment_;
  base::scoped_refptr<ResponderWrapper> wrapper_ =
      base::MakeRefCounted<ResponderWrapper>();
};

TEST_F(ResponderWrapperTest, WaitingReadTakesTheFirstCharacter) {
  ReadResult first;
  wrapper_->OnReadRequest(Record(&first));
  *wrapper_ << "ab";
  EXPECT_EQ(first.text, "a");
  EXPECT_EQ(first.status, ResponderWrapper::kMoreOutput);
  ReadResult second;
  wrapper_->OnReadRequest(Record(&second));
  EXPECT_EQ(second.text, "b");
  EXPECT_EQ(second.status, ResponderWrapper::kMoreOutput);
}

TEST_F(ResponderWrapperTest, FailureWithNothingPending) {
  wrapper_->Finish(/*failed=*/true);
  ReadResult result;
  wrapper_->OnReadRequest(Record(&result));
  EXPECT_EQ(result.text, "");
  EXPECT_EQ(result.status, ResponderWrapper::kFailed);
  // The final reply was the last one.
  ReadResult after;
  wrapper_->OnReadRequest(Record(&after));
  wrapper_->Write("more");
  EXPECT_EQ(after.replies, 0);
}

TEST_F(ResponderWrapperTest, SecondWaitingReadReplacesTheFirst) {
  ReadResult first;
  ReadResult second;
  wrapper_->OnReadRequest(Record(&first));
  wrapper_->OnReadRequest(Record(&second));
  wrapper_->Write("x");
  EXPECT_EQ(first.replies, 0);
  EXPECT_EQ(second.replies, 1);
  EXPECT_EQ(second.text, "x");
}

}  // namespace
}  // namespace ondrel
