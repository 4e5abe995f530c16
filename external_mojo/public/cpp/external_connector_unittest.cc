#include "external_mojo/public/cpp/external_connector.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/message_loop/message_pump_libevent.h"
#include "base/reconnect_backoff.h"
#include "base/task/current_thread.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "base/threading/platform_thread.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/test/test_util.h"
#include "mojo/public/cpp/platform/platform_handle.h"

namespace ondrel {
namespace {

using test::RecordingService;

class ExternalConnectorTest : public testing::Test {
 protected:
  ExternalConnectorTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().value() + "/broker";
  }

  std::unique_ptr<ExternalConnector> ConnectToPath() {
    return test::ConnectTo(path_);
  }

  // The broker's socket address, for a stand-in broker of the test's own.
  sockaddr_un BrokerAddress() const {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    return address;
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  std::string path_;
};

TEST_F(ExternalConnectorTest, CallsWaitForABrokerThatStartsLater) {
  base::test::ScopedLogCapture log;
  auto connector = ConnectToPath();
  RecordingService service;
  connector->RegisterService("usb_dock", &service);
  mojo::MessagePipe pipe;
  connector->BindInterface("usb_dock", "iface", std::move(pipe.handle0), false);
  task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(3));
  // Five failed attempts (at once, then 100 ms apart doubling), one line.
  int failures = 0;
  for (const std::string& message : log.messages())
    failures += message.find("Cannot connect to the broker") == 0;
  EXPECT_EQ(failures, 1);

  ExternalMojoBroker broker(path_);
  base::TimeTicks started = base::TimeTicks::Now();
  service.WaitForBinds(1);
  EXPECT_LE(base::TimeTicks::Now() - started,
            base::TimeDelta::FromMilliseconds(500));
  EXPECT_EQ(service.binds, std::vector<std::string>{"iface"});
  // The registration reached the broker before the bind.
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Found externally-registered usb_dock"));
  EXPECT_FALSE(log.Contains(logging::LOGGING_INFO, "usb_dock not found"));
}

TEST_F(ExternalConnectorTest, BrokerRestartReconnectsAllClonesOnce) {
  auto broker = std::make_unique<ExternalMojoBroker>(path_);
  std::vector<std::unique_ptr<ExternalConnector>> connectors;
  connectors.push_back(ConnectToPath());
  connectors.push_back(connectors[0]->Clone());
  connectors.push_back(connectors[1]->Clone());
  std::vector<int> errors(connectors.size(), 0);
  std::vector<base::CallbackListSubscription> subscriptions;
  RecordingService service;
  for (size_t i = 0; i < connectors.size(); ++i) {
    subscriptions.push_back(connectors[i]->AddConnectionErrorCallback(
        base::BindRepeating([](int* count) { ++*count; }, &errors[i])));
  }
  ExternalConnector* first = connectors[0].get();
  subscriptions.push_back(first->AddConnectionErrorCallback(base::BindRepeating(
      [](ExternalConnector* connector, RecordingService* service) {
        connector->RegisterService("svc", service);
      },
      first, &service)));
  first->RegisterService("svc", &service);
  for (auto& connector : connectors)
    EXPECT_EQ(test::ListServices(connector.get()).size(), 1u);
  EXPECT_EQ(broker->ConnectionCountForTesting(), 4u);  // Root and 3 clones.

  broker.reset();
  test::RunUntil([&] { return errors == std::vector<int>{1, 1, 1}; });
  broker = std::make_unique<ExternalMojoBroker>(path_);
  auto listed = test::ListServices(first);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->service_name, "svc");
  for (auto& connector : connectors) test::ListServices(connector.get());
  EXPECT_EQ(errors, (std::vector<int>{1, 1, 1}));
  // One new socket connection carries every clone.
  EXPECT_EQ(broker->ConnectionCountForTesting(), 4u);
}

// A broker that accepts every connection and drops it at once, noting
// when it accepted.
class DroppingBroker : public base::MessagePumpForIO::FdWatcher {
 public:
  explicit DroppingBroker(const std::string& path)
      : listener_(mojo::NamedPlatformChannel({path})
                      .TakeServerEndpoint()
                      .TakePlatformHandle()) {
    CHECK(listener_.is_valid());
    base::CurrentIOThread::Get()->WatchFileDescriptor(
        listener_.GetFD(), true, base::MessagePumpForIO::WATCH_READ,
        &controller_, this);
  }

  void OnFileCanReadWithoutBlocking(int fd) override {
    int accepted = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) return;
    close(accepted);
    accepted_at.push_back(base::TimeTicks::Now());
    if (accepted_at.size() == wanted_ && quit_)
      std::move(quit_).Run();
  }

  // Runs the loop until |count| connections have been accepted (not on a
  // timer: a client that never lets the clock move is caught too).
  void WaitForAccepts(size_t count) {
    if (accepted_at.size() >= count)
      return;
    base::RunLoop loop;
    wanted_ = count;
    quit_ = loop.QuitClosure();
    loop.Run();
  }
  void OnFileCanWriteWithoutBlocking(int fd) override {}

  std::vector<base::TimeTicks> accepted_at;

 private:
  mojo::PlatformHandle listener_;
  base::MessagePumpForIO::FdWatchController controller_{FROM_HERE};
  size_t wanted_ = 0;
  base::OnceClosure quit_;
};

TEST_F(ExternalConnectorTest,
       ReconnectsToABrokerThatDropsEveryConnectionBackOff) {
  DroppingBroker broker(path_);
  auto connector = ConnectToPath();
  int errors = 0;
  auto subscription = connector->AddConnectionErrorCallback(
      base::BindRepeating([](int* count) { ++*count; }, &errors));
  RecordingService service;
  connector->RegisterService("svc", &service);
  broker.WaitForAccepts(9);
  std::vector<int64_t> gaps_ms;
  for (size_t i = 1; i < 9; ++i) {
    gaps_ms.push_back(
        (broker.accepted_at[i] - broker.accepted_at[i - 1]).InMilliseconds());
  }
  EXPECT_EQ(gaps_ms,
            (std::vector<int64_t>{100, 200, 400, 800, 1600, 3200, 5000, 5000}));
  // Each lost connection was told once.
  EXPECT_GE(errors, 8);
  EXPECT_LE(errors, 9);
}

TEST_F(ExternalConnectorTest, ConnectionThatCarriedTrafficIsRetriedAtOnce) {
  auto broker = std::make_unique<ExternalMojoBroker>(path_);
  auto connector = ConnectToPath();
  test::ListServices(connector.get());
  // The root's own first call is answered on the pipe I/O thread, which
  // RunUntilIdle does not wait for: give it real time (mock time stands).
  for (int i = 0; i < 100; ++i) {
    base::PlatformThread::Sleep(base::TimeDelta::FromMilliseconds(1));
    task_environment_.RunUntilIdle();
  }
  int errors = 0;
  auto subscription = connector->AddConnectionErrorCallback(
      base::BindRepeating([](int* count) { ++*count; }, &errors));
  // Well within 5 s of the connection: only its traffic makes the next
  // attempt go at once.
  broker = std::make_unique<ExternalMojoBroker>(path_);
  const base::TimeTicks lost = base::TimeTicks::Now();
  test::RunUntil([&] { return errors == 1; });
  test::ListServices(connector.get());
  EXPECT_LT(base::TimeTicks::Now() - lost,
            base::ReconnectBackoff::kDefaultFirstDelay);
}

TEST_F(ExternalConnectorTest, ABrokerWithAFullBacklogIsAFailedTry) {
  base::test::ScopedLogCapture log;
  // A broker that never accepts, its backlog full.
  const sockaddr_un address = BrokerAddress();
  mojo::PlatformHandle listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(bind(listener.GetFD(), reinterpret_cast<const sockaddr*>(&address),
                 sizeof(address)),
            0);
  ASSERT_EQ(listen(listener.GetFD(), 0), 0);
  std::vector<mojo::PlatformHandle> queued;
  for (int i = 0; i < 8; ++i) {
    mojo::PlatformHandle waiting(
        socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (connect(waiting.GetFD(), reinterpret_cast<const sockaddr*>(&address),
                sizeof(address)) != 0) {
      break;
    }
    queued.push_back(std::move(waiting));
  }
  // Connect returns at once, its attempts backing off as for a broker
  // that is not there.
  auto connector = ConnectToPath();
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Cannot connect to the broker at " + path_ +
                               ": Resource temporarily unavailable; retrying"));
  task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(1));
  // The backlog drains; the next attempt goes through.
  queued.clear();
  listener.reset();
  ExternalMojoBroker broker(path_);
  test::ListServices(connector.get());
}

TEST_F(ExternalConnectorTest, AServiceWhosePipeTheBrokerClosesRegistersAgain) {
  ExternalMojoBroker broker(path_);
  base::test::ScopedLogCapture log;
  // Another client holds the name: the broker closes the service's pipe.
  auto squatter = ConnectToPath();
  mojo::PendingRemote<external_mojo::mojom::ExternalService> squatting;
  mojo::ScopedMessagePipeHandle squatting_end =
      squatting.InitWithNewPipeAndPassReceiver().PassPipe();
  squatter->RegisterService("usb_dock", std::move(squatting));
  test::ListServices(squatter.get());
  auto connector = ConnectToPath();
  RecordingService service;
  connector->RegisterService("usb_dock", &service);
  test::ListServices(connector.get());
  // It tries again, at once and then backing off: 0, 100, 300, 700, 1500,
  // 3100 and 6300 ms after the first refusal, then every 5 s. The
  // broker's line comes at most every 10 s and counts the ones held back.
  task_environment_.FastForwardBy(base::TimeDelta::FromMilliseconds(11200));
  EXPECT_EQ(log.CountContaining("Duplicate service usb_dock"), 1u);
  task_environment_.FastForwardBy(base::TimeDelta::FromMilliseconds(200));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Duplicate service usb_dock (7 more since the "
                           "last line)"));
  // The name comes free: it is taken within the longest back-off.
  squatting_end.reset();
  task_environment_.FastForwardBy(base::ReconnectBackoff::kDefaultLastDelay);
  mojo::MessagePipe pipe;
  squatter->BindInterface("usb_dock", "iface", std::move(pipe.handle0), false);
  service.WaitForBinds(1);
  EXPECT_EQ(service.binds, std::vector<std::string>{"iface"});
}

TEST_F(ExternalConnectorTest, ConnectorsWhoseConnectionTheBrokerEndsCloneAgain) {
  ExternalMojoBroker broker(path_);
  std::vector<std::unique_ptr<ExternalConnector>> connectors;
  connectors.push_back(ConnectToPath());
  connectors.push_back(connectors[0]->Clone());
  int errors = 0;
  RecordingService service;
  std::vector<base::CallbackListSubscription> subscriptions;
  for (auto& connector : connectors) {
    subscriptions.push_back(connector->AddConnectionErrorCallback(
        base::BindRepeating([](int* count) { ++*count; }, &errors)));
  }
  connectors[1]->RegisterService("svc", &service);
  for (auto& connector : connectors) test::ListServices(connector.get());
  EXPECT_EQ(broker.ClientCountForTesting(), 1u);

  broker.EndClientsForTesting();  // Pipe 0 and every clone close.
  test::RunUntil([&] { return errors == 2; });
  // One new connection carries both again; the service is back.
  mojo::MessagePipe pipe;
  connectors[0]->BindInterface("svc", "iface", std::move(pipe.handle0), false);
  service.WaitForBinds(1);
  EXPECT_EQ(broker.ClientCountForTesting(), 1u);
  EXPECT_EQ(broker.ConnectionCountForTesting(), 3u);
}

TEST_F(ExternalConnectorTest, BrokerOfAnotherUserIsNotUsed) {
  if (geteuid() != 0)
    GTEST_SKIP() << "running a broker as another user needs root";
  base::test::ScopedLogCapture log;
  // The listening socket is bound here and listens in a child that runs
  // as "nobody": its user is the one a client sees.
  const sockaddr_un address = BrokerAddress();
  mojo::PlatformHandle listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(bind(listener.GetFD(), reinterpret_cast<const sockaddr*>(&address),
                 sizeof(address)),
            0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Raw system calls only: this copy of a threaded process has one
    // thread. It reports whether the client hung up without sending.
    alarm(30);
    char result = 'x';
    if (syscall(SYS_setresgid, 65534, 65534, 65534) == 0 &&
        syscall(SYS_setresuid, 65534, 65534, 65534) == 0 &&
        listen(listener.GetFD(), 4) == 0) {
      int client = accept(listener.GetFD(), nullptr, nullptr);
      pollfd hangup = {client, POLLIN, 0};
      char byte;
      result = poll(&hangup, 1, 10000) == 1 && read(client, &byte, 1) == 0
                   ? 'h'
                   : 'o';
    }
    (void)!write(report[1], &result, 1);
    _exit(0);
  }
  close(report[1]);
  listener.reset();

  auto connector = ConnectToPath();
  RecordingService service;
  connector->RegisterService("svc", &service);
  test::RunUntil([&] {
    return log.Contains(logging::LOGGING_ERROR,
                        "The broker at " + path_ +
                            " runs as user 65534, neither root nor this "
                            "process's user; not using it");
  });
  char result = 0;
  ASSERT_EQ(read(report[0], &result, 1), 1);
  close(report[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(result, 'h');  // Hung up without a byte, as soon as it saw.
  // Still looking for a broker it may use, without flooding the log.
  task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(20));
  EXPECT_EQ(log.CountContaining("runs as user 65534"), 1u);
}

TEST_F(ExternalConnectorTest, AsyncBindDroppedWithTheConnector) {
  ExternalMojoBroker broker(path_);
  mojo::PendingRemote<external_mojo::mojom::ExternalConnector> remote;
  broker.BindConnector(remote.InitWithNewPipeAndPassReceiver());
  auto connector = ExternalConnector::Create(std::move(remote));
  RecordingService service;
  connector->RegisterService("svc", &service);
  mojo::MessagePipe pipe;
  connector->BindInterface("svc", "iface", std::move(pipe.handle1),
                           /*async=*/true);
  connector.reset();
  test::WaitForPeerClosed(pipe.handle0);
  task_environment_.RunUntilIdle();
  EXPECT_TRUE(service.binds.empty());
}

using ExternalConnectorDeathTest = ExternalConnectorTest;

// The connector belongs to the sequence of its first use (checked in debug
// builds).
TEST_F(ExternalConnectorDeathTest, UseFromASecondSequenceIsFatal) {
  if (!DCHECK_IS_ON()) GTEST_SKIP() << "checked in debug builds only";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto connector = ConnectToPath();
        RecordingService service;
        connector->RegisterService("a", &service);
        std::thread([&] { connector->RegisterService("b", &service); }).join();
      },
      "wrong sequence");
}

TEST_F(ExternalConnectorDeathTest, MisuseIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto connector = ConnectToPath();
        RecordingService service;
        connector->RegisterServices({"a", "b"}, {&service});
      },
      "Check failed: service_names.size\\(\\) == services.size\\(\\)");
  EXPECT_DEATH(
      {
        auto broker = std::make_unique<ExternalMojoBroker>(path_);
        mojo::PendingRemote<external_mojo::mojom::ExternalConnector> remote;
        broker->BindConnector(remote.InitWithNewPipeAndPassReceiver());
        auto connector = ExternalConnector::Create(std::move(remote));
        test::ListServices(connector.get());
        auto subscription =
            connector->AddConnectionErrorCallback(base::BindRepeating(
                [](std::unique_ptr<ExternalConnector>* connector) {
                  connector->reset();
                },
                &connector));
        broker.reset();
        task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(1));
        test::RunUntil([] { return false; });
      },
      "Check failed: !notifying_errors_");
}

}  // namespace
}  // namespace ondrel
