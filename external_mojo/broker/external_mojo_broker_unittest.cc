#include "external_mojo/broker/external_mojo_broker.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/callback_helpers.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/public/mojom/connector.mojom.h"
#include "external_mojo/test/raw_message.h"
#include "external_mojo/test/test_util.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/platform/platform_handle.h"

namespace ondrel {
namespace {

using test::RecordingService;

class ExternalMojoBrokerTest : public testing::Test {
 protected:
  ExternalMojoBrokerTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().value() + "/broker";
    broker_ = std::make_unique<ExternalMojoBroker>(path_);
    connector_ = NewDirectConnector();
  }

  std::unique_ptr<ExternalConnector> NewDirectConnector() {
    mojo::PendingRemote<external_mojo::mojom::ExternalConnector> remote;
    broker_->BindConnector(remote.InitWithNewPipeAndPassReceiver());
    return ExternalConnector::Create(std::move(remote));
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  std::string path_;
  std::unique_ptr<ExternalMojoBroker> broker_;
  std::unique_ptr<ExternalConnector> connector_;
};

TEST_F(ExternalMojoBrokerTest, SocketIsOnlyForOwnerAndGroup) {
  ASSERT_TRUE(broker_->is_listening());
  struct stat info;
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0770u);
}

TEST_F(ExternalMojoBrokerTest, WaitingBindsAreDeliveredInArrivalOrder) {
  for (const char* name : {"first", "second"}) {
    mojo::MessagePipe pipe;
    connector_->BindInterface("usb_dock", name, std::move(pipe.handle0),
                              false);
  }
  RecordingService service;
  connector_->RegisterService("usb_dock", &service);
  mojo::MessagePipe later;
  connector_->BindInterface("usb_dock", "third", std::move(later.handle0),
                            false);
  service.WaitForBinds(3);
  EXPECT_EQ(service.binds,
            (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(ExternalMojoBrokerTest, LiveDuplicateIsRefusedAndFirstKeepsBinds) {
  base::test::ScopedLogCapture log;
  RecordingService first;
  RecordingService second;
  connector_->RegisterService("power", &first);
  connector_->RegisterService("power", &second);
  mojo::MessagePipe pipe;
  connector_->BindInterface("power", "iface", std::move(pipe.handle0), false);
  first.WaitForBinds(1);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "Duplicate service power"));
  EXPECT_TRUE(second.binds.empty());
}

TEST_F(ExternalMojoBrokerTest, RegistrationWhosePeerIsGoneIsNotLost) {
  base::test::ScopedLogCapture log;
  // Repeated: the new registration may reach the broker before or after it
  // learns that the old pipe closed.
  for (int i = 0; i < 20; ++i) {
    std::string name = "fdr" + std::to_string(i);
    auto old_service = std::make_unique<RecordingService>();
    connector_->RegisterService(name, old_service.get());
    old_service.reset();
    RecordingService new_service;
    connector_->RegisterService(name, &new_service);
    test::RunUntil([&] {
      return log.Contains(logging::LOGGING_INFO, name + " disconnected");
    });
    mojo::MessagePipe pipe;
    connector_->BindInterface(name, "iface", std::move(pipe.handle0), false);
    new_service.WaitForBinds(1);
    for (const auto& info : test::ListServices(connector_.get())) {
      if (info->service_name == name) {
        EXPECT_TRUE(info->disconnect_time.is_null());
      }
    }
  }
}

TEST_F(ExternalMojoBrokerTest, ListServicesKeepsTimesInNameOrder) {
  EXPECT_TRUE(test::ListServices(connector_.get()).empty());

  base::TimeTicks start = base::TimeTicks::Now();
  auto services = std::make_unique<RecordingService[]>(3);
  connector_->RegisterService("b", &services[0]);
  connector_->RegisterService("B", &services[1]);
  connector_->RegisterService("a", &services[2]);
  auto listed = test::ListServices(connector_.get());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]->service_name, "B");
  EXPECT_EQ(listed[1]->service_name, "a");
  EXPECT_EQ(listed[2]->service_name, "b");
  for (const auto& info : listed) {
    EXPECT_GE(info->connect_time, start);
    EXPECT_TRUE(info->disconnect_time.is_null());
  }

  task_environment_.AdvanceClock(base::TimeDelta::FromSeconds(1));
  RecordingService replacement;
  base::TimeTicks first_connect = listed[1]->connect_time;
  services.reset();
  test::RunUntil([&] {
    auto now = test::ListServices(connector_.get());
    return !now[1]->disconnect_time.is_null();
  });
  listed = test::ListServices(connector_.get());
  EXPECT_GT(listed[1]->disconnect_time, first_connect);

  task_environment_.AdvanceClock(base::TimeDelta::FromSeconds(1));
  connector_->RegisterService("a", &replacement);
  listed = test::ListServices(connector_.get());
  EXPECT_GT(listed[1]->connect_time, first_connect);
  EXPECT_TRUE(listed[1]->disconnect_time.is_null());
  EXPECT_FALSE(listed[0]->disconnect_time.is_null());
}

TEST_F(ExternalMojoBrokerTest, SilentClientHoldsOneConnectionUntilItCloses) {
  EXPECT_EQ(broker_->ConnectionCountForTesting(), 1u);
  mojo::PlatformChannelEndpoint client =
      mojo::NamedPlatformChannel::ConnectToServer(path_);
  ASSERT_TRUE(client.is_valid());
  test::RunUntil([&] { return broker_->ConnectionCountForTesting() == 2; });
  client.reset();
  test::RunUntil([&] { return broker_->ConnectionCountForTesting() == 1; });
}

TEST_F(ExternalMojoBrokerTest, MalformedMessagesCloseOnlyTheSender) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"unknown ordinal", test::EmptyRequest(5)},
      {"null registration", test::RegisterServicesWithNullElement()},
      {"invalid pipe handle", test::BindInterfaceWithoutPipe()},
  };
  base::test::ScopedLogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mojo::MessagePipe pipe;
    broker_->BindConnector(
        mojo::PendingReceiver<external_mojo::mojom::ExternalConnector>(
            std::move(pipe.handle1)));
    test::SendRaw(pipe.handle0, c.bytes);
    test::WaitForPeerClosed(pipe.handle0);
  }
  // The well-behaved client still works and nothing was registered.
  EXPECT_TRUE(test::ListServices(connector_.get()).empty());
  RecordingService service;
  connector_->RegisterService("a", &service);
  mojo::MessagePipe pipe;
  connector_->BindInterface("a", "ok", std::move(pipe.handle0), false);
  service.WaitForBinds(1);
  EXPECT_EQ(service.binds, std::vector<std::string>{"ok"});
}

class ServiceManagerConnectorTest : public ExternalMojoBrokerTest {
 protected:
  mojo::Remote<service_manager::mojom::Connector> BindServiceManager() {
    mojo::Remote<service_manager::mojom::Connector> remote;
    connector_->BindServiceManagerConnector(
        remote.BindNewPipeAndPassReceiver().PassPipe());
    return remote;
  }

  static service_manager::mojom::ServiceSelectorPtr Selector(
      const std::string& name) {
    return service_manager::mojom::ServiceSelector::New(
        name, std::nullopt, std::nullopt, std::nullopt);
  }
};

TEST_F(ServiceManagerConnectorTest, BindIsAnsweredAtOnceAndQueuedForService) {
  auto remote = BindServiceManager();
  base::RunLoop answered;
  mojo::MessagePipe pipe;
  remote->BindInterface(
      Selector("later"), "iface", std::move(pipe.handle0),
      service_manager::mojom::BindInterfacePriority::kImportant,
      base::BindOnce(
          [](base::OnceClosure done, service_manager::mojom::ConnectResult r,
             service_manager::mojom::ServiceIdentityPtr identity) {
            EXPECT_EQ(r, service_manager::mojom::ConnectResult::SUCCEEDED);
            EXPECT_FALSE(identity);
            std::move(done).Run();
          },
          answered.QuitClosure()));
  answered.Run();
  RecordingService service;
  connector_->RegisterService("later", &service);
  service.WaitForBinds(1);
  EXPECT_EQ(service.binds, std::vector<std::string>{"iface"});
}

TEST_F(ServiceManagerConnectorTest, LookUpEndsOnlyThatConnection) {
  auto remote = BindServiceManager();
  mojo::MessagePipe pipe;
  remote->BindInterface(
      Selector("svc"), "before", std::move(pipe.handle0),
      service_manager::mojom::BindInterfacePriority::kImportant,
      base::DoNothing());
  base::RunLoop closed;
  remote.set_disconnect_handler(closed.QuitClosure());
  remote->LookUpService("svc", base::DoNothing());
  closed.Run();
  RecordingService service;
  connector_->RegisterService("svc", &service);
  service.WaitForBinds(1);
  EXPECT_EQ(service.binds, std::vector<std::string>{"before"});
}

TEST_F(ServiceManagerConnectorTest, CloneGivesASecondWorkingConnection) {
  auto remote = BindServiceManager();
  mojo::Remote<service_manager::mojom::Connector> clone;
  remote->Clone(clone.BindNewPipeAndPassReceiver());
  base::RunLoop answered;
  clone->PrepareService(
      Selector("x"),
      base::BindOnce(
          [](base::OnceClosure done, service_manager::mojom::ConnectResult r,
             service_manager::mojom::ServiceIdentityPtr identity) {
            EXPECT_EQ(r, service_manager::mojom::ConnectResult::SUCCEEDED);
            std::move(done).Run();
          },
          answered.QuitClosure()));
  answered.Run();
}

}  // namespace
}  // namespace ondrel
