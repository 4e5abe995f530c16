// The daemon, the standalone broker and the debug-command tool as real
// processes over sockets in a temporary directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/test/child_process.h"
#include "external_mojo/test/echo_responder.h"
#include "external_mojo/test/test_service.h"
#include "external_mojo/test/test_util.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "mojo/test/store_and_run.h"

namespace ondrel {
namespace {

using iot::cli::mojom::Responder;
using test::ChildProcess;

// The descriptors process |pid| holds open.
size_t OpenDescriptorsOf(pid_t pid) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(pid) + "/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

class DockhostProcessTest : public testing::Test {
 protected:
  DockhostProcessTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().value() + "/broker";
  }

  std::string PathSwitch() const {
    return "--quillo-mojo-broker-path=" + path_;
  }
  std::unique_ptr<ChildProcess> StartBroker() {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{MOJO_BROKER_PROGRAM, PathSwitch()});
  }
  std::unique_ptr<ChildProcess> StartDaemon(bool in_process_broker) {
    std::vector<std::string> args{TEST_DOCKHOST_PROGRAM, PathSwitch()};
    if (in_process_broker)
      args.push_back("--in-process-broker=true");
    return std::make_unique<ChildProcess>(args);
  }

  std::unique_ptr<ExternalConnector> Connect() {
    return test::ConnectTo(path_);
  }

  // Binds the test service's debug-command handler and asks its time-out;
  // returns once the service answered (0 when the pipe closed instead).
  uint32_t TimeoutOfTestService(ExternalConnector* connector) {
    mojo::Remote<Responder> remote;
    connector->BindInterface(test::kTestServiceName,
                             remote.BindNewPipeAndPassReceiver());
    uint32_t timeout = 0;
    base::RunLoop loop;
    remote.set_disconnect_handler(loop.QuitClosure());  // 0: refused.
    remote->GetTimeout(
        mojo::test::StoreAndRun<uint32_t>(&timeout, loop.QuitClosure()));
    loop.Run();
    return timeout;
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  std::string path_;
};

// "--help" prints the program's usage and the start-up options, and ends
// at once: here it would otherwise host a broker at the path and run on.
TEST_F(DockhostProcessTest, HelpPrintsUsageAndStartsNothing) {
  ChildProcess daemon({TEST_DOCKHOST_PROGRAM, "--help", "--in-process-broker",
                       PathSwitch()});
  ASSERT_EQ(daemon.WaitFor(base::Seconds(30)), 0) << "still running";
  const std::string output = daemon.ReadOutput();
  EXPECT_EQ(output.find("Usage: test_dockhost"), 0u) << output;
  for (const char* option :
       {"--in-process-broker", "--quillo-mojo-broker-path=PATH",
        "/tmp/quillo_mojo_broker", "--enable-features"}) {
    EXPECT_NE(output.find(option), std::string::npos) << option;
  }
  EXPECT_FALSE(base::PathExists(base::FilePath(path_)));
}

TEST_F(DockhostProcessTest, DebugCommandRoundTrip) {
  auto broker = StartBroker();
  auto daemon = StartDaemon(/*in_process_broker=*/false);
  const struct {
    std::vector<std::string> words;
    std::string output;
    int exit_code;
  } cases[] = {
      {{"echo", "hello", "world"}, "hello world\n", 0},
      {{}, "echo <words> | fail | hang\n", 0},
      {{"fail"}, "unknown command\n", 1},
      {{"hang"}, "", 1},  // Ends by the handler's time-out.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args{DEBUG_COMMAND_PROGRAM, PathSwitch(),
                                  test::kTestServiceName};
    args.insert(args.end(), c.words.begin(), c.words.end());
    ChildProcess tool(args);
    EXPECT_EQ(tool.ReadOutput(), c.output);
    EXPECT_EQ(tool.Wait(), c.exit_code);
  }
}

TEST_F(DockhostProcessTest, DaemonWithoutBrokerRegistersOnceOneStarts) {
  auto daemon = StartDaemon(/*in_process_broker=*/false);
  auto connector = Connect();
  EXPECT_TRUE(daemon->IsRunning());
  auto broker = StartBroker();
  EXPECT_EQ(TimeoutOfTestService(connector.get()),
            static_cast<uint32_t>(test::EchoResponder::kTimeoutMs));
  EXPECT_TRUE(daemon->IsRunning());
}

TEST_F(DockhostProcessTest, SecondProcessBindsServiceOfInProcessBroker) {
  auto daemon = StartDaemon(/*in_process_broker=*/true);
  auto connector = Connect();
  EXPECT_EQ(TimeoutOfTestService(connector.get()),
            static_cast<uint32_t>(test::EchoResponder::kTimeoutMs));
}

TEST_F(DockhostProcessTest, ServicesComeBackAfterBrokerRestart) {
  auto broker = StartBroker();
  auto daemon = StartDaemon(/*in_process_broker=*/false);
  auto connector = Connect();
  int errors = 0;
  auto subscription = connector->AddConnectionErrorCallback(
      base::BindRepeating([](int* count) { ++*count; }, &errors));
  EXPECT_EQ(TimeoutOfTestService(connector.get()),
            static_cast<uint32_t>(test::EchoResponder::kTimeoutMs));

  broker->Kill();
  test::RunUntil([&] { return errors == 1; });
  broker = StartBroker();
  // The daemon registered again on the new broker.
  EXPECT_EQ(TimeoutOfTestService(connector.get()),
            static_cast<uint32_t>(test::EchoResponder::kTimeoutMs));
  auto listed = test::ListServices(connector.get());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->service_name, test::kTestServiceName);
  EXPECT_TRUE(listed[0]->disconnect_time.is_null());
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(daemon->IsRunning());
}

// A client that binds both ends of each of its pipes to a service leaves
// the service two receivers a pipe that only talk to each other: the
// daemon keeps at most its receiver set's bound of them, however many
// pairs come, and a client binding after the flood is still served.
TEST_F(DockhostProcessTest, LoopedPipesBoundToAServiceStayWithinItsBound) {
  auto broker = StartBroker();
  auto daemon = StartDaemon(/*in_process_broker=*/false);
  auto connector = Connect();
  ASSERT_EQ(TimeoutOfTestService(connector.get()),
            static_cast<uint32_t>(test::EchoResponder::kTimeoutMs));
  const size_t before = OpenDescriptorsOf(daemon->pid());
  constexpr int kLoopedPipes = 1000;
  // In batches, each followed by a call through the service, so that the
  // broker never holds more binds the service has not read than it lets a
  // client leave (beyond them it would refuse the client's binds).
  constexpr int kBatch = 8;
  for (int i = 0; i < kLoopedPipes; ++i) {
    mojo::MessagePipe pipe;
    connector->BindInterface(test::kTestServiceName, Responder::Name_,
                             std::move(pipe.handle0), /*async=*/false);
    connector->BindInterface(test::kTestServiceName, Responder::Name_,
                             std::move(pipe.handle1), /*async=*/false);
    if ((i + 1) % kBatch == 0 || i + 1 == kLoopedPipes) {
      // Bound after every looped end before it (the service takes binds
      // in order): still served.
      ASSERT_EQ(TimeoutOfTestService(connector.get()),
                static_cast<uint32_t>(test::EchoResponder::kTimeoutMs))
          << "after " << i + 1 << " looped pipes";
    }
  }
  const size_t after = OpenDescriptorsOf(daemon->pid());
  RecordProperty("daemon_descriptors_added",
                 std::to_string(after - std::min(after, before)));
  std::cout << "Descriptors of the daemon: " << before << " before, " << after
            << " after " << kLoopedPipes << " looped pipes\n";
  EXPECT_LE(after, before + mojo::kDefaultMaxReceivers);
  EXPECT_TRUE(daemon->IsRunning());
}

}  // namespace
}  // namespace ondrel
