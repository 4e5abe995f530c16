#include "external_mojo/broker/external_mojo_broker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/callback_helpers.h"
#include "base/test/open_descriptors.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "external_mojo/broker/connector_impl.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/public/mojom/connector.mojom.h"
#include "external_mojo/test/raw_message.h"
#include "external_mojo/test/test_util.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/platform/platform_handle.h"
#include "mojo/test/message_capture.h"

namespace ondrel {
namespace {

using base::test::OpenDescriptorCount;
using test::RecordingService;

class ExternalMojoBrokerTest : public testing::Test {
 public:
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

  // A broker of its own, for one row of a table of cases.
  std::unique_ptr<ExternalMojoBroker> NewBroker(size_t row) {
    return std::make_unique<ExternalMojoBroker>(path_ + "-" +
                                                std::to_string(row));
  }

  mojo::Remote<service_manager::mojom::Connector> BindServiceManager() {
    mojo::Remote<service_manager::mojom::Connector> remote;
    connector_->BindServiceManagerConnector(
        remote.BindNewPipeAndPassReceiver().PassPipe());
    return remote;
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  std::string path_;
  std::unique_ptr<ExternalMojoBroker> broker_;
  std::unique_ptr<ExternalConnector> connector_;
};

service_manager::mojom::ServiceSelectorPtr Selector(const std::string& name) {
  return service_manager::mojom::ServiceSelector::New(
      name, std::nullopt, std::nullopt, std::nullopt);
}

// One client pipe of the broker, of either connector kind, binding
// interfaces by name.
class BindingClient {
 public:
  enum class Kind { kExternalConnector, kServiceManager };

  BindingClient(Kind kind, ExternalMojoBrokerTest* test) : kind_(kind) {
    if (kind == Kind::kExternalConnector)
      connector_ = test->NewDirectConnector();
    else
      service_manager_ = test->BindServiceManager();
  }

  static const char* Name(Kind kind) {
    return kind == Kind::kExternalConnector ? "ExternalConnector"
                                            : "service manager";
  }

  // Sends a bind; returns the requester's end. The service manager's
  // answers are kept in |answers|.
  mojo::ScopedMessagePipeHandle Bind(const std::string& service,
                                     const std::string& interface = "iface") {
    mojo::MessagePipe pipe;
    ++binds_sent_;
    if (kind_ == Kind::kExternalConnector) {
      connector_->BindInterface(service, interface, std::move(pipe.handle0),
                                false);
    } else {
      service_manager_->BindInterface(
          Selector(service), interface, std::move(pipe.handle0),
          service_manager::mojom::BindInterfacePriority::kImportant,
          base::BindOnce(
              [](std::vector<service_manager::mojom::ConnectResult>* answers,
                 service_manager::mojom::ConnectResult result,
                 service_manager::mojom::ServiceIdentityPtr) {
                answers->push_back(result);
              },
              &answers));
    }
    return std::move(pipe.handle1);
  }

  // Returns once the broker has handled every bind sent so far.
  void Flush() {
    if (connector_)
      test::ListServices(connector_.get());  // Over the same pipe.
    else
      test::RunUntil([&] { return answers.size() == binds_sent_; });
  }

  // Closes this client's pipe to the broker.
  void Leave() {
    connector_.reset();
    service_manager_.reset();
  }

  std::vector<service_manager::mojom::ConnectResult> answers;

 private:
  const Kind kind_;
  size_t binds_sent_ = 0;
  std::unique_ptr<ExternalConnector> connector_;
  mojo::Remote<service_manager::mojom::Connector> service_manager_;
};

constexpr BindingClient::Kind kBothKinds[] = {
    BindingClient::Kind::kExternalConnector,
    BindingClient::Kind::kServiceManager};

// Registers a service under |name| over |connector|; returns the
// service's end, which the broker closes when it refuses the registration
// or drops the service, and which nothing reads.
mojo::ScopedMessagePipeHandle RegisterBareService(ExternalConnector* connector,
                                                  const std::string& name) {
  mojo::PendingRemote<external_mojo::mojom::ExternalService> remote;
  mojo::ScopedMessagePipeHandle end =
      remote.InitWithNewPipeAndPassReceiver().PassPipe();
  connector->RegisterService(name, std::move(remote));
  return end;
}

// Every umask() call of this test program comes here: a broker started on
// its own thread must not change the mask of the whole process.
std::atomic<int> g_umask_calls{0};

}  // namespace
}  // namespace ondrel

extern "C" mode_t umask(mode_t mask) {
  ++ondrel::g_umask_calls;
  return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace ondrel {
namespace {

TEST_F(ExternalMojoBrokerTest, SocketModeIsSetWithoutTheProcessUmask) {
  const int calls = g_umask_calls;
  for (mode_t mask : {0000, 0022, 0077}) {
    SCOPED_TRACE(mask);
    const mode_t old_mask = umask(mask);
    ExternalMojoBroker broker(path_ + "2");
    umask(old_mask);
    ASSERT_TRUE(broker.is_listening());
    struct stat info;
    ASSERT_EQ(stat((path_ + "2").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, ExternalMojoBroker::kSocketMode);
  }
  EXPECT_EQ(g_umask_calls - calls, 6);  // The test's own calls only.
}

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
    connector_->BindInterface("usb_dock", name, std::move(pipe.handle0), false);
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

TEST_F(ExternalMojoBrokerTest, WaitingBindsGoWithTheirRequesterOrClient) {
  enum class Gone { kNothing, kRequesters, kClient };
  const struct {
    const char* name;
    Gone gone;
    size_t want_waiting;
  } cases[] = {
      {"both stay", Gone::kNothing, 5},
      {"the requesters close their ends", Gone::kRequesters, 0},
      {"the client leaves", Gone::kClient, 0},
  };
  for (BindingClient::Kind kind : kBothKinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(BindingClient::Name(kind)) + ": " + c.name);
      const std::string service = std::string("absent_") + c.name;
      BindingClient client(kind, this);
      std::vector<mojo::ScopedMessagePipeHandle> requesters;
      for (int i = 0; i < 5; ++i) requesters.push_back(client.Bind(service));
      test::RunUntil(
          [&] { return broker_->WaitingBindCountForTesting() == 5; });
      if (c.gone == Gone::kRequesters) requesters.clear();
      if (c.gone == Gone::kClient) client.Leave();
      task_environment_.RunUntilIdle();
      EXPECT_EQ(broker_->WaitingBindCountForTesting(), c.want_waiting);
      // A requester whose client left learns its bind was dropped.
      for (const auto& requester : requesters)
        EXPECT_EQ(test::PeerHasClosed(requester), c.gone == Gone::kClient);
      // The binds still waiting reach the service when it registers.
      RecordingService late;
      connector_->RegisterService(service, &late);
      late.WaitForBinds(c.want_waiting);
      EXPECT_EQ(broker_->WaitingBindCountForTesting(), 0u);
    }
  }
}

TEST_F(ExternalMojoBrokerTest, ADepartedClientLeavesNoDescriptorsBehind) {
  const size_t before = OpenDescriptorCount();
  {
    BindingClient client(BindingClient::Kind::kExternalConnector, this);
    for (int i = 0; i < 40; ++i)
      client.Bind("absent" + std::to_string(i));  // Ends closed at once.
    client.Flush();
  }
  task_environment_.RunUntilIdle();
  EXPECT_EQ(broker_->WaitingBindCountForTesting(), 0u);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(ExternalMojoBrokerTest, WaitingBindsAreCapped) {
  using Result = service_manager::mojom::ConnectResult;
  // A client binds more than one service may have waiting; then clients
  // bind distinct names until the broker's own limits refuse them.
  for (BindingClient::Kind kind : kBothKinds) {
    SCOPED_TRACE(BindingClient::Name(kind));
    base::test::ScopedLogCapture log;
    BindingClient client(kind, this);
    std::vector<mojo::ScopedMessagePipeHandle> kept;
    for (size_t i = 0; i < ExternalMojoBroker::kMaxWaitingBindsPerService; ++i)
      kept.push_back(client.Bind("absent"));
    std::vector<mojo::ScopedMessagePipeHandle> refused;
    for (int i = 0; i < 3; ++i) refused.push_back(client.Bind("absent"));
    // Another service still gets its binds queued.
    kept.push_back(client.Bind("other"));
    client.Flush();
    task_environment_.RunUntilIdle();
    EXPECT_EQ(broker_->WaitingBindCountForTesting(),
              ExternalMojoBroker::kMaxWaitingBindsPerService + 1);
    for (const auto& pipe : refused) EXPECT_TRUE(test::PeerHasClosed(pipe));
    for (const auto& pipe : kept) EXPECT_FALSE(test::PeerHasClosed(pipe));
    if (kind == BindingClient::Kind::kServiceManager) {
      test::RunUntil([&] { return client.answers.size() == kept.size() + 3; });
      std::vector<Result> want(kept.size() + 3, Result::SUCCEEDED);
      for (size_t i = 0; i < 3; ++i)
        want[ExternalMojoBroker::kMaxWaitingBindsPerService + i] =
            Result::ACCESS_DENIED;
      EXPECT_EQ(client.answers, want);
    }
    // Three refusals, one line; the next one after the interval counts
    // the two held back.
    EXPECT_EQ(log.CountContaining("Refused a bind for absent"), 1u);
    task_environment_.AdvanceClock(
        ExternalMojoBroker::ConnectorImpl::kRefusalLogInterval);
    refused.push_back(client.Bind("absent"));
    client.Flush();
    EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                             "Refused a bind for absent:iface: too many binds "
                             "wait for that service (2 more since the last "
                             "line)"));
    client.Leave();
    task_environment_.RunUntilIdle();
    EXPECT_EQ(broker_->WaitingBindCountForTesting(), 0u);
    task_environment_.AdvanceClock(
        ExternalMojoBroker::ConnectorImpl::kRefusalLogInterval);
  }

  // Per client pipe and in all, across names.
  std::vector<std::unique_ptr<BindingClient>> clients;
  std::vector<mojo::ScopedMessagePipeHandle> requesters;
  size_t name = 0;
  for (size_t c = 0; c * ExternalMojoBroker::kMaxWaitingBindsPerClient <
                     ExternalMojoBroker::kMaxWaitingBinds;
       ++c) {
    clients.push_back(std::make_unique<BindingClient>(
        BindingClient::Kind::kExternalConnector, this));
    for (size_t i = 0; i <= ExternalMojoBroker::kMaxWaitingBindsPerClient; ++i)
      requesters.push_back(clients.back()->Bind("n" + std::to_string(name++)));
    clients.back()->Flush();
    // The last of each client's was one too many.
    task_environment_.RunUntilIdle();
    EXPECT_TRUE(test::PeerHasClosed(requesters.back()));
  }
  EXPECT_EQ(broker_->WaitingBindCountForTesting(),
            ExternalMojoBroker::kMaxWaitingBinds);
  BindingClient newcomer(BindingClient::Kind::kExternalConnector, this);
  mojo::ScopedMessagePipeHandle one_too_many = newcomer.Bind("fresh");
  newcomer.Flush();
  task_environment_.RunUntilIdle();
  EXPECT_TRUE(test::PeerHasClosed(one_too_many));
  EXPECT_EQ(broker_->WaitingBindCountForTesting(),
            ExternalMojoBroker::kMaxWaitingBinds);
}

TEST_F(ExternalMojoBrokerTest, OverlongNamesAreRefused) {
  const std::string longest(ExternalMojoBroker::kMaxNameLength, 'n');
  const std::string too_long = longest + "n";
  const struct {
    std::string service;
    std::string interface;
    bool taken;
  } cases[] = {
      {longest, longest, true},
      {too_long, "iface", false},
      {"svc", too_long, false},
  };
  base::test::ScopedLogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service.size() + c.interface.size());
    // A bind.
    BindingClient client(BindingClient::Kind::kServiceManager, this);
    mojo::ScopedMessagePipeHandle requester =
        client.Bind(c.service, c.interface);
    test::RunUntil([&] { return client.answers.size() == 1; });
    EXPECT_EQ(client.answers[0],
              c.taken
                  ? service_manager::mojom::ConnectResult::SUCCEEDED
                  : service_manager::mojom::ConnectResult::INVALID_ARGUMENT);
    task_environment_.RunUntilIdle();
    EXPECT_EQ(test::PeerHasClosed(requester), !c.taken);
    // A registration under the service name.
    mojo::PendingRemote<external_mojo::mojom::ExternalService> remote;
    mojo::ScopedMessagePipeHandle service_end =
        remote.InitWithNewPipeAndPassReceiver().PassPipe();
    connector_->RegisterService(c.service, std::move(remote));
    bool listed = false;
    for (const auto& info : test::ListServices(connector_.get()))
      listed |= info->service_name == c.service;
    EXPECT_EQ(listed, c.service.size() <= longest.size());
    task_environment_.RunUntilIdle();
    EXPECT_EQ(test::PeerHasClosed(service_end), !listed);
  }
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Refused a bind: a name of 257 bytes (at most "
                           "256)"));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Refused a registration: a name of 257 bytes (at "
                           "most 256)"));
}

TEST_F(ExternalMojoBrokerTest, RecordOfDepartedServicesIsBounded) {
  constexpr size_t kDeparted = ExternalMojoBroker::kMaxDepartedServices + 3;
  RecordingService staying;
  connector_->RegisterService("staying", &staying);
  base::test::ScopedLogCapture log;
  for (size_t i = 0; i < kDeparted; ++i) {
    const std::string name = "gone" + std::to_string(1000 + i);
    auto service = std::make_unique<RecordingService>();
    connector_->RegisterService(name, service.get());
    test::ListServices(connector_.get());
    service.reset();
    test::RunUntil([&] {
      return log.Contains(logging::LOGGING_INFO, name + " disconnected");
    });
  }
  auto listed = test::ListServices(connector_.get());
  ASSERT_EQ(listed.size(), ExternalMojoBroker::kMaxDepartedServices + 1);
  // The first three to go were dropped; the registered one stays.
  EXPECT_EQ(listed.front()->service_name, "gone1003");
  EXPECT_EQ(listed.back()->service_name, "staying");
  EXPECT_TRUE(listed.back()->disconnect_time.is_null());
}

TEST_F(ExternalMojoBrokerTest, ClientThatLeavesRepliesUnreadIsClosed) {
  // Replies of some 20 KB each: 60 services with long names, over two
  // client pipes (a client pipe registers 32 at most).
  auto services = std::make_unique<RecordingService[]>(60);
  auto second_connector = NewDirectConnector();
  for (int i = 0; i < 60; ++i) {
    (i % 2 ? second_connector : connector_)
        ->RegisterService(std::string(250, 'a' + i % 26) + std::to_string(i),
                          &services[i]);
  }
  test::ListServices(connector_.get());
  test::ListServices(second_connector.get());
  base::test::ScopedLogCapture log;
  const struct {
    const char* name;
    bool service_manager;
    int requests;
  } cases[] = {
      {"ListServices", false, 150},
      {"PrepareService", true, 40000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mojo::MessagePipe pipe;
    if (c.service_manager) {
      connector_->BindServiceManagerConnector(std::move(pipe.handle1));
    } else {
      broker_->BindConnector(
          mojo::PendingReceiver<external_mojo::mojom::ExternalConnector>(
              std::move(pipe.handle1)));
    }
    mojo::test::CapturingSender sender;
    external_mojo::mojom::ExternalConnectorProxy connector(&sender);
    service_manager::mojom::ConnectorProxy service_manager(&sender);
    for (int i = 0; i < c.requests; ++i) {
      if (c.service_manager)
        service_manager.PrepareService(Selector("x"), base::DoNothing());
      else
        connector.ListServices(base::DoNothing());
    }
    for (mojo::Message& message : sender.sent)
      pipe.handle0.endpoint()->Send(message.TakeRaw());
    // Nothing here reads the replies.
    test::RunUntil([&] { return test::PeerHasClosed(pipe.handle0); });
    EXPECT_EQ(broker_->ConnectionCountForTesting(),
              2u);  // The two clients that registered.
    EXPECT_LT(test::UnreadBytes(pipe.handle0),
              ExternalMojoBroker::kMaxUnsentReplyBytes);
  }
  EXPECT_EQ(log.CountContaining("Closed a client that leaves"),
            1u);  // The second within the interval is held back.
  EXPECT_EQ(test::ListServices(connector_.get()).size(), 60u);
}

TEST_F(ExternalMojoBrokerTest, RegisteredServicesAreCappedPerClientAndInAll) {
  constexpr size_t kPerClient =
      ExternalMojoBroker::kMaxRegisteredServicesPerClient;
  static_assert(ExternalMojoBroker::kMaxRegisteredServices % kPerClient == 0);
  const struct {
    const char* name;
    size_t clients;            // Each registers as many services as it may.
    bool from_a_fresh_client;  // Where the ones too many come from.
    const char* refusal;
  } cases[] = {
      {"per client pipe", 1, false,
       "Refused a registration of extra0: its client has 32 services "
       "registered"},
      {"in all", ExternalMojoBroker::kMaxRegisteredServices / kPerClient, true,
       "Refused a registration of extra0: 128 services are registered"},
  };
  for (size_t row = 0; row < std::size(cases); ++row) {
    const auto& c = cases[row];
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    const size_t descriptors_before = OpenDescriptorCount();
    auto broker = NewBroker(row);
    std::vector<std::unique_ptr<ExternalConnector>> clients;
    std::vector<mojo::ScopedMessagePipeHandle> registered;
    for (size_t i = 0; i < c.clients; ++i) {
      clients.push_back(test::ConnectInProcess(broker.get()));
      for (size_t j = 0; j < kPerClient; ++j) {
        registered.push_back(RegisterBareService(
            clients.back().get(), "s" + std::to_string(registered.size())));
      }
      test::ListServices(clients.back().get());
    }
    ExternalConnector* late =
        c.from_a_fresh_client
            ? clients.emplace_back(test::ConnectInProcess(broker.get())).get()
            : clients.back().get();
    // A second registration of its own name stands by, as ever.
    mojo::ScopedMessagePipeHandle standby =
        RegisterBareService(clients.front().get(), "s0");
    test::ListServices(clients.front().get());
    std::vector<mojo::ScopedMessagePipeHandle> refused;
    for (int i = 0; i < 2; ++i) {
      refused.push_back(RegisterBareService(late, "extra" + std::to_string(i)));
    }
    EXPECT_EQ(test::ListServices(late).size(), c.clients * kPerClient);
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "Duplicate service s0"));
    EXPECT_EQ(log.CountContaining("Refused a registration of"),
              1u);  // The second within the interval is held back.
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.refusal));
    task_environment_.RunUntilIdle();
    for (const auto& end : refused) EXPECT_TRUE(test::PeerHasClosed(end));
    EXPECT_FALSE(test::PeerHasClosed(standby));
    for (const auto& end : registered) EXPECT_FALSE(test::PeerHasClosed(end));

    // A registered service of the late client (or of any, when the limit
    // is the broker's) goes: it no longer counts.
    registered[registered.size() - 1].reset();
    const std::string gone = "s" + std::to_string(registered.size() - 1);
    test::RunUntil([&] {
      return log.Contains(logging::LOGGING_INFO, gone + " disconnected");
    });
    mojo::ScopedMessagePipeHandle taken = RegisterBareService(late, "extra2");
    bool listed = false;
    for (const auto& info : test::ListServices(late))
      listed |= info->service_name == "extra2";
    EXPECT_TRUE(listed);
    EXPECT_FALSE(test::PeerHasClosed(taken));

    // Nothing of the refused ones stays behind.
    registered.clear();
    refused.clear();
    standby.reset();
    taken.reset();
    clients.clear();
    broker.reset();
    task_environment_.RunUntilIdle();
    EXPECT_EQ(OpenDescriptorCount(), descriptors_before);
  }
}

TEST_F(ExternalMojoBrokerTest, ServiceThatLeavesBindsUnreadIsDropped) {
  const struct {
    const char* name;
    size_t services;     // Registered, none reading; bound one after another.
    size_t unsent_each;  // Binds each is left with, unless one is dropped.
    size_t dropped;      // The one dropped: the first, whose name sorts first.
    const char* warning;
  } cases[] = {
      {"per service", 1, ExternalMojoBroker::kMaxUnsentBindsPerService + 1, 0,
       "Dropped service lazy0, which leaves 33 binds unread (at most 32 per "
       "service)"},
      {"for all services", 5, 26, 0,
       "Dropped service lazy0, which leaves 26 binds unread (at most 128 "
       "for all services)"},
  };
  // Far more than a service's socket and the broker's limits hold: a
  // broker that never drops the service fails here instead of hanging.
  constexpr size_t kMaxBindsEach = 3000;
  for (size_t row = 0; row < std::size(cases); ++row) {
    const auto& c = cases[row];
    SCOPED_TRACE(c.name);
    const size_t descriptors_before = OpenDescriptorCount();
    auto broker = NewBroker(row);
    base::test::ScopedLogCapture log;
    auto client = test::ConnectInProcess(broker.get());
    std::vector<mojo::ScopedMessagePipeHandle> services;
    for (size_t i = 0; i < c.services; ++i)
      services.push_back(
          RegisterBareService(client.get(), "lazy" + std::to_string(i)));
    test::ListServices(client.get());
    const size_t descriptors_registered = OpenDescriptorCount();
    const auto dropped = [&] {
      return test::PeerHasClosed(services[c.dropped]);
    };
    // The requester of the latest bind keeps its end.
    mojo::ScopedMessagePipeHandle latest;
    for (size_t i = 0; i < c.services && !dropped(); ++i) {
      const size_t unsent_before = broker->UnsentBindCountForTesting();
      for (size_t n = 0;
           n < kMaxBindsEach && !dropped() &&
           broker->UnsentBindCountForTesting() - unsent_before < c.unsent_each;
           ++n) {
        mojo::MessagePipe pipe;
        client->BindInterface("lazy" + std::to_string(i), "iface",
                              std::move(pipe.handle0), false);
        latest = std::move(pipe.handle1);
        test::ListServices(client.get());  // The bind has been handled.
        EXPECT_LE(broker->UnsentBindCountForTesting(),
                  ExternalMojoBroker::kMaxUnsentBinds);
      }
    }
    ASSERT_TRUE(dropped());
    const std::string dropped_name = "lazy" + std::to_string(c.dropped);
    EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING, c.warning));
    EXPECT_TRUE(
        log.Contains(logging::LOGGING_INFO, dropped_name + " disconnected"));
    for (size_t i = 0; i < c.services; ++i)
      EXPECT_EQ(test::PeerHasClosed(services[i]), i == c.dropped);
    // The binds it left unread are closed with its pipe; the services
    // staying keep theirs (and the latest requester its end).
    EXPECT_EQ(test::PeerHasClosed(latest), c.services == 1);
    // Since the services registered: the binds the staying ones leave
    // unsent, and the latest requester's end in place of the dropped
    // service's pipe in the broker.
    EXPECT_EQ(OpenDescriptorCount(),
              descriptors_registered + broker->UnsentBindCountForTesting());
    // A bind for it now waits for it to register again.
    mojo::MessagePipe later;
    client->BindInterface(dropped_name, "iface", std::move(later.handle0),
                          false);
    test::ListServices(client.get());
    EXPECT_EQ(broker->WaitingBindCountForTesting(), 1u);

    later.handle1.reset();
    latest.reset();
    services.clear();
    client.reset();
    broker.reset();
    // The staying services' queues go once their writes fail, on the
    // pipes' own thread.
    test::RunUntil([&] { return OpenDescriptorCount() == descriptors_before; });
  }
}

TEST_F(ExternalMojoBrokerTest, RegistrationFromAnotherClientNeverTakesOver) {
  base::test::ScopedLogCapture log;
  auto owner_connector = NewDirectConnector();
  auto owner = std::make_unique<RecordingService>();
  owner_connector->RegisterService("power", owner.get());
  test::ListServices(owner_connector.get());
  // Another client registers the same name: refused, and told so.
  auto other_connector = NewDirectConnector();
  mojo::PendingRemote<external_mojo::mojom::ExternalService> other;
  mojo::ScopedMessagePipeHandle other_end =
      other.InitWithNewPipeAndPassReceiver().PassPipe();
  other_connector->RegisterService("power", std::move(other));
  test::ListServices(other_connector.get());
  task_environment_.RunUntilIdle();
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "Duplicate service power"));
  EXPECT_TRUE(test::PeerHasClosed(other_end));

  // The owner goes and comes back: the name is its own again.
  owner.reset();
  test::RunUntil([&] {
    return log.Contains(logging::LOGGING_INFO, "power disconnected");
  });
  mojo::MessagePipe pipe;
  connector_->BindInterface("power", "iface", std::move(pipe.handle0), false);
  test::ListServices(connector_.get());  // The bind has arrived.
  ASSERT_EQ(broker_->WaitingBindCountForTesting(), 1u);
  RecordingService restarted;
  owner_connector->RegisterService("power", &restarted);
  restarted.WaitForBinds(1);
  EXPECT_EQ(restarted.binds, std::vector<std::string>{"iface"});
}

using ServiceManagerConnectorTest = ExternalMojoBrokerTest;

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
