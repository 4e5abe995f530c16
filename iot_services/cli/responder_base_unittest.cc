#include "iot_services/cli/responder_base.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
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
#include "mojo/test/pipes_from_child.h"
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

  // |count| connections over pipes that one child process made (as |user|
  // when given): another process's.
  std::vector<mojo::Remote<Responder>> ConnectFromChild(
      size_t count, std::optional<uid_t> user = std::nullopt) {
    mojo::test::PipesFromChild made = mojo::test::MakePipesInChild(count, user);
    std::vector<mojo::Remote<Responder>> connections;
    for (size_t i = 0; 2 * i + 1 < made.ends.size(); ++i) {
      responder_.AddReceiver(
          mojo::PendingReceiver<Responder>(std::move(made.ends[2 * i + 1])));
      connections.emplace_back(
          mojo::PendingRemote<Responder>(std::move(made.ends[2 * i]), 0));
    }
    return connections;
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

// A tool that runs commands and keeps their streams open. Streams are
// charged to the process that made the connection a Run came on: each
// process gets so many however many connections it opens; a Run beyond
// that closes its connection without running the command.
TEST_F(ResponderBaseTest, OpenStreamsAreCappedPerProcessHoweverManyConnections) {
  using Streams = std::vector<mojo::Remote<ResponseStream>>;
  constexpr size_t kPerProcess = ResponderBase::kMaxOpenStreamsPerClient;
  base::test::ScopedLogCapture log;

  // A process with 16 connections, 4 Runs on each: 16 streams in all,
  // though 64 would fill the bound of all.
  Streams streams;
  std::vector<mojo::Remote<Responder>> flood = ConnectFromChild(16);
  ASSERT_EQ(flood.size(), 16u);
  for (auto& connection : flood) {
    for (int i = 0; i < 4; ++i) {
      mojo::Remote<ResponseStream> stream = RunOn(connection, {"x"});
      if (!stream.is_bound()) break;
      streams.push_back(std::move(stream));
    }
  }
  EXPECT_EQ(streams.size(), kPerProcess);
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_WARNING,
      "Refused a debug command and closed its connection: 16 output streams "
      "are open for its process (at most 16)"));

  // So another process still gets its own 16, then a refusal.
  std::vector<mojo::Remote<Responder>> honest = ConnectFromChild(1);
  ASSERT_EQ(honest.size(), 1u);
  for (size_t i = 0; i < kPerProcess; ++i) {
    streams.push_back(RunOn(honest[0], {"x"}));
    ASSERT_TRUE(streams.back().is_bound()) << i;
  }
  EXPECT_FALSE(RunOn(honest[0], {"x"}).is_bound());
  EXPECT_FALSE(honest[0].is_connected());

  // And this process, one connection; a new connection of the same process
  // does not reset its count.
  for (size_t i = 0; i < kPerProcess; ++i) {
    streams.push_back(RunOn(remote_, {"x"}));
    ASSERT_TRUE(streams.back().is_bound());
  }
  EXPECT_FALSE(RunOn(remote_, {"x"}).is_bound());
  EXPECT_FALSE(remote_.is_connected());
  mojo::Remote<Responder> again = Connect();
  EXPECT_FALSE(RunOn(again, {"x"}).is_bound());
  EXPECT_EQ(responder_.open_stream_count(), 3 * kPerProcess);
  EXPECT_EQ(responder_.commands, static_cast<int>(3 * kPerProcess));
}

// All together get so many: then a Run from a process whose user holds
// fewer than another user closes the oldest stream of the user holding the
// most, however that user spread its streams over processes; one from a
// process of the user holding the most is refused. A stream closed makes
// room.
TEST_F(ResponderBaseTest, AUserHoldingTheMostMakesWayForAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a child of another user";
  constexpr uid_t kNobody = 65534;
  using Streams = std::vector<mojo::Remote<ResponseStream>>;
  base::test::ScopedLogCapture log;

  // Another user, 8 processes of 8 streams each: all 64.
  Streams hoard;
  std::vector<mojo::Remote<Responder>> hoarders;
  while (hoard.size() < ResponderBase::kMaxOpenStreams) {
    std::vector<mojo::Remote<Responder>> one = ConnectFromChild(1, kNobody);
    ASSERT_EQ(one.size(), 1u);
    hoarders.push_back(std::move(one[0]));
    for (int i = 0; i < 8; ++i) {
      hoard.push_back(RunOn(hoarders.back(), {"x"}));
      ASSERT_TRUE(hoard.back().is_bound());
    }
  }
  // A process of this user runs its 16, each closing the first user's
  // oldest.
  task_environment_.AdvanceClock(ResponderBase::kRefusalLogInterval);
  std::vector<mojo::Remote<Responder>> honest = ConnectFromChild(1);
  ASSERT_EQ(honest.size(), 1u);
  Streams honest_streams;
  for (;;) {
    mojo::Remote<ResponseStream> stream = RunOn(honest[0], {"x"});
    if (!stream.is_bound()) break;
    honest_streams.push_back(std::move(stream));
  }
  EXPECT_EQ(honest_streams.size(), ResponderBase::kMaxOpenStreamsPerClient);
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_WARNING,
      "Refused a debug command and closed its connection: 16 output streams "
      "are open for its process (at most 16)"));
  const auto closed_among = [&hoard](size_t from, size_t to) {
    size_t closed = 0;
    for (size_t i = from; i < to; ++i) closed += hoard[i].IsPeerClosed();
    return closed;
  };
  ASSERT_TRUE(base::test::RunUntilWithin(
      [&] { return closed_among(0, hoard.size()) == 16; }));
  EXPECT_EQ(closed_among(0, 16), 16u);
  EXPECT_EQ(responder_.open_stream_count(), ResponderBase::kMaxOpenStreams);
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_WARNING,
      "Closed the oldest output stream of a debug-command user that holds "
      "64, the most, to run a command of another: 64 output streams are "
      "open (at most 64)"));
  // The next ones within 10 s are not logged.
  EXPECT_EQ(log.CountContaining("Closed the oldest output stream"), 1u);

  // A new process of the user holding the most is refused.
  task_environment_.AdvanceClock(ResponderBase::kRefusalLogInterval);
  std::vector<mojo::Remote<Responder>> more = ConnectFromChild(1, kNobody);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_FALSE(RunOn(more[0], {"x"}).is_bound());
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_WARNING,
      "Refused a debug command and closed its connection: 64 output streams "
      "are open (at most 64)"));

  // A stream closed by its tool makes room for one more command, closing
  // no other.
  honest_streams.front().reset();
  test::RunUntil([&] {
    return responder_.open_stream_count() < ResponderBase::kMaxOpenStreams;
  });
  std::vector<mojo::Remote<Responder>> next = ConnectFromChild(1, kNobody);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_TRUE(RunOn(next[0], {"x"}).is_bound());
  EXPECT_EQ(responder_.open_stream_count(), ResponderBase::kMaxOpenStreams);
  EXPECT_EQ(closed_among(0, hoard.size()), 16u);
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
