#include "external_mojo/public/cpp/external_connector.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/test/test_util.h"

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
  connector->BindInterface("usb_dock", "iface", std::move(pipe.handle0),
                           false);
  task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(3));
  // Six failed attempts, one line.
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
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_INFO, "Found externally-registered usb_dock"));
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
  for (auto& connector : connectors)
    test::ListServices(connector.get());
  EXPECT_EQ(errors, (std::vector<int>{1, 1, 1}));
  // One new socket connection carries every clone.
  EXPECT_EQ(broker->ConnectionCountForTesting(), 4u);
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
  if (!DCHECK_IS_ON())
    GTEST_SKIP() << "checked in debug builds only";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto connector = ConnectToPath();
        RecordingService service;
        connector->RegisterService("a", &service);
        std::thread([&] {
          connector->RegisterService("b", &service);
        }).join();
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
        auto subscription = connector->AddConnectionErrorCallback(
            base::BindRepeating(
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
