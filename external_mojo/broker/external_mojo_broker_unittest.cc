/*
 * Drives a real broker through its public interface and checks what clients and services can
 * observe: binds that arrive, pipes that close, answers, log lines and the broker's counts. Broker
 * and clients share one thread and a mock clock, so a sent message takes effect once the loop
 * runs, and time passes when a test moves it. Most tests use a ListServices round trip as a
 * barrier, because its reply proves that what was sent earlier on the same pipe has been handled.
 * A refusal shows as the closed peer of a pipe end the test kept. Limits are reached with direct
 * pipes, each of which counts as a connection and a peer of its own.
 */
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

// Gives each test a broker listening in a fresh temporary directory and one well-behaved client,
// |connector_|, connected by a direct pipe. That client counts as one connection in the broker's
// numbers, so a test that counts connections starts from 1.
class ExternalMojoBrokerTest : public testing::Test {
 public:
  ExternalMojoBrokerTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().value() + "/broker";
    broker_ = std::make_unique<ExternalMojoBroker>(path_);
    connector_ = NewDirectConnector();
  }

  // Each call opens a new direct pipe, which the broker treats as a separate peer. Two connectors
  // from here therefore have separate shares of every limit, while a Clone() of one of them draws
  // on the share of the original.
  std::unique_ptr<ExternalConnector> NewDirectConnector() {
    mojo::PendingRemote<external_mojo::mojom::ExternalConnector> remote;
    broker_->BindConnector(remote.InitWithNewPipeAndPassReceiver());
    return ExternalConnector::Create(std::move(remote));
  }

  // A broker of its own, for one row of a table of cases.
  std::unique_ptr<ExternalMojoBroker> NewBroker(size_t row) {
    // The row number keeps the socket path apart from the fixture's own broker, which goes on
    // listening at |path_|: row 0 listens at "broker-0".
    return std::make_unique<ExternalMojoBroker>(path_ + "-" +
                                                std::to_string(row));
  }

  // The new pipe belongs to the connection of |connector_|, so it is charged to that client and
  // ends with it. Messages on the two pipes have no order between them.
  mojo::Remote<service_manager::mojom::Connector> BindServiceManager() {
    mojo::Remote<service_manager::mojom::Connector> remote;
    connector_->BindServiceManagerConnector(
        remote.BindNewPipeAndPassReceiver().PassPipe());
    return remote;
  }

  // Mock time makes the log intervals and the read delay of the broker pass when a test advances
  // the clock, not by waiting. The I/O main thread is needed to watch descriptors. Declared first
  // so that it is destroyed after the broker and the connector, which use its loop.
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

  // Each client is a connection of its own.
  BindingClient(Kind kind, ExternalMojoBrokerTest* test)
      : kind_(kind), connector_(test->NewDirectConnector()) {
    // |connector_| stays open as pipe 0 of the connection even though the binds then travel over
    // the service-manager pipe; dropping it would end the whole connection, that second pipe
    // included.
    if (kind == Kind::kServiceManager) {
      connector_->BindServiceManagerConnector(
          service_manager_.BindNewPipeAndPassReceiver().PassPipe());
    }
  }

  static const char* Name(Kind kind) {
    return kind == Kind::kExternalConnector ? "ExternalConnector"
                                            : "service manager";
  }

  // Sends a bind; returns the requester's end. The service manager's
  // answers are kept in |answers|.
  mojo::ScopedMessagePipeHandle Bind(const std::string& service,
                                     const std::string& interface = "iface") {
    // handle0 travels to the broker and handle1 stays with the caller. As long as a bind waits or
    // is with its service, handle1 sees an open peer; a refused or dropped bind shows as a closed
    // one. A caller that discards handle1 withdraws a waiting bind.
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
                // The callback holds a bare pointer to |answers|. That member is declared before
                // |service_manager_|, so on destruction the remote and its outstanding callbacks
                // go first and the pointer does not dangle.
                answers->push_back(result);
              },
              &answers));
    }
    return std::move(pipe.handle1);
  }

  // Returns once the broker has handled every bind sent so far.
  void Flush() {
    // An ExternalConnector bind has no reply, so a ListServices round trip behind it serves as the
    // barrier. The service manager answers each bind, refused ones too, so there it is enough to
    // wait until the answers match the number sent.
    if (kind_ == Kind::kExternalConnector)
      test::ListServices(connector_.get());  // Over the same pipe.
    else
      test::RunUntil([&] { return answers.size() == binds_sent_; });
  }

  // Closes the client pipe it binds over (a service-manager pipe leaves
  // its connection's pipe 0 open).
  void Leave() {
    // Neither Bind nor Flush may follow: the pipe they would use is gone. For kServiceManager the
    // connection itself survives, which lets a test tell binds dropped with their pipe from binds
    // dropped with their connection.
    if (kind_ == Kind::kExternalConnector)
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
  // The receiving end is kept as a plain pipe handle with no Receiver bound to it. Binds for the
  // service therefore fill the socket first and then pile up unsent in the broker, which is how
  // the tests below imitate a service that is busy or stuck.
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

// Defined at global scope with C linkage so that it takes the place of the C library's function
// for calls made in this program. It enters the kernel directly, since calling umask() here would
// recurse.
extern "C" mode_t umask(mode_t mask) {
  ++ondrel::g_umask_calls;
  return static_cast<mode_t>(syscall(SYS_umask, mask));
}

namespace ondrel {
namespace {

// Under each mask the socket must come out as 0770. A mode left to the mask would differ: 0770
// becomes 0750 under 0022 and 0700 under 0077. A broker that changed the mask to get round this
// would be caught by the call count.
TEST_F(ExternalMojoBrokerTest, SocketModeIsSetWithoutTheProcessUmask) {
  const int calls = g_umask_calls;
  for (mode_t mask : {0000, 0022, 0077}) {
    SCOPED_TRACE(mask);
    const mode_t old_mask = umask(mask);
    ExternalMojoBroker broker(path_ + "2");
    // Restored before the first assertion, so that a failing ASSERT cannot leave the changed mask
    // to later tests.
    umask(old_mask);
    ASSERT_TRUE(broker.is_listening());
    struct stat info;
    ASSERT_EQ(stat((path_ + "2").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, ExternalMojoBroker::kSocketMode);
  }
  // Three masks with one call to set and one to restore each make 6; a call from the broker's
  // constructor or destructor would make it more.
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
  // The service registers after two binds were sent for it, and "third" follows the registration
  // on the same pipe. Handing over the waiting binds must be complete before a later bind is
  // routed, or "third" could overtake them.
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
  // It comes over the client pipe that registered the first, so besides logging the duplicate the
  // broker keeps it on standby. Standing by gives it no binds while the first service lives.
  connector_->RegisterService("power", &second);
  mojo::MessagePipe pipe;
  connector_->BindInterface("power", "iface", std::move(pipe.handle0), false);
  first.WaitForBinds(1);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "Duplicate service power"));
  EXPECT_TRUE(second.binds.empty());
}

// A service that restarts may register again before the broker has seen its old pipe close. If the
// close is seen first, the name is free and the registration is taken directly; if not, the new
// one stands by and takes over when the old pipe turns out to be closed. Either way the bind must
// reach the new service.
TEST_F(ExternalMojoBrokerTest, RegistrationWhosePeerIsGoneIsNotLost) {
  base::test::ScopedLogCapture log;
  // Repeated: the new registration may reach the broker before or after it
  // learns that the old pipe closed.
  for (int i = 0; i < 20; ++i) {
    // The line waited for comes at a limited rate.
    task_environment_.AdvanceClock(
        ExternalMojoBroker::ConnectorImpl::kRoutineLogInterval);
    // The log keeps the lines of earlier rounds, so each round needs a name of its own for the
    // wait below to mean this round's disconnection.
    std::string name = "fdr" + std::to_string(i);
    auto old_service = std::make_unique<RecordingService>();
    connector_->RegisterService(name, old_service.get());
    old_service.reset();
    RecordingService new_service;
    connector_->RegisterService(name, &new_service);
    // After this line the old registration is gone and the new one can be expected to hold the
    // name. A bind sent earlier might still be routed to the dead pipe.
    test::RunUntil([&] {
      return log.Contains(logging::LOGGING_INFO, name + " disconnected");
    });
    mojo::MessagePipe pipe;
    connector_->BindInterface(name, "iface", std::move(pipe.handle0), false);
    new_service.WaitForBinds(1);
    for (const auto& info : test::ListServices(connector_.get())) {
      if (info->service_name == name) {
        // A null disconnect time marks a service as registered. A late notice about the old pipe
        // must not stamp the record that now describes the new registration.
        EXPECT_TRUE(info->disconnect_time.is_null());
      }
    }
  }
}

// Follows one record through registering, leaving and registering again. Names are ordered by byte
// value, so "B" comes before "a" and "b" whatever the order of registration, and index 1 means "a"
// throughout.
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

  // The mock clock stands still unless moved. Without this step the disconnection would carry the
  // same time as the registration, and the strict comparison below would fail.
  task_environment_.AdvanceClock(base::TimeDelta::FromSeconds(1));
  RecordingService replacement;
  base::TimeTicks first_connect = listed[1]->connect_time;
  // Deletes all three services at once. The wait below looks at "a", which registered last.
  services.reset();
  test::RunUntil([&] {
    auto now = test::ListServices(connector_.get());
    return !now[1]->disconnect_time.is_null();
  });
  listed = test::ListServices(connector_.get());
  EXPECT_GT(listed[1]->disconnect_time, first_connect);

  task_environment_.AdvanceClock(base::TimeDelta::FromSeconds(1));
  connector_->RegisterService("a", &replacement);
  // Registering again reuses the record of "a": its connect time moves on and its disconnect time
  // is cleared, while "B", which did not return, stays listed as gone.
  listed = test::ListServices(connector_.get());
  EXPECT_GT(listed[1]->connect_time, first_connect);
  EXPECT_TRUE(listed[1]->disconnect_time.is_null());
  EXPECT_FALSE(listed[0]->disconnect_time.is_null());
}

// A process that connects to the socket and says nothing still takes a place among the
// connections. The count goes from 1, the fixture's client, to 2 and must return to 1 when the
// endpoint closes, with no message ever having been exchanged.
TEST_F(ExternalMojoBrokerTest, SilentClientHoldsOneConnectionUntilItCloses) {
  EXPECT_EQ(broker_->ConnectionCountForTesting(), 1u);
  mojo::PlatformChannelEndpoint client =
      mojo::NamedPlatformChannel::ConnectToServer(path_);
  ASSERT_TRUE(client.is_valid());
  test::RunUntil([&] { return broker_->ConnectionCountForTesting() == 2; });
  client.reset();
  test::RunUntil([&] { return broker_->ConnectionCountForTesting() == 1; });
}

// Each row sends its bytes over a new direct pipe, so one closure cannot hide another. The
// fixture's client shares the broker with these senders and has to come through untouched.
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
    // Raw bytes are written because the generated proxy offers no way to send such messages. The
    // broker's only answer is to close the pipe, which is what the next line waits for.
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

// A waiting bind lasts while both its requester's end and the client pipe it came over are open.
// Each connector kind runs through all three rows. Five binds stay within the 8 that one
// connection may have waiting for one service, so no limit interferes.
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
      // All five have to be queued before anyone leaves; otherwise the test could pass on messages
      // the broker had not yet handled.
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
      // Registering shows that the queue matches the count: the service gets five binds when
      // everyone stayed and is owed none in the other rows. Afterwards nothing may be left waiting
      // under the name.
      connector_->RegisterService(service, &late);
      late.WaitForBinds(c.want_waiting);
      EXPECT_EQ(broker_->WaitingBindCountForTesting(), 0u);
    }
  }
}

TEST_F(ExternalMojoBrokerTest, ADepartedClientLeavesNoDescriptorsBehind) {
  // Taken with the fixture's broker and client already running, so the comparison at the end
  // covers what this one client added.
  const size_t before = OpenDescriptorCount();
  {
    BindingClient client(BindingClient::Kind::kExternalConnector, this);
    for (int i = 0; i < 40; ++i)
      client.Bind("absent" + std::to_string(i));  // Ends closed at once.
    // Waits until the broker has handled the 40 binds, so that the final count tests what it does
    // with binds it took and not with messages it had not read.
    client.Flush();
  }
  task_environment_.RunUntilIdle();
  EXPECT_EQ(broker_->WaitingBindCountForTesting(), 0u);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// Reaches the four bounds on waiting binds one by one: a connection's share for one service (32 /
// 4 = 8), the limit for one service (32), a connection's share of all (128 / 4 = 32) and the limit
// in all (128). Each part is arranged so that the bound under test is the first to be hit.
TEST_F(ExternalMojoBrokerTest, WaitingBindsAreCapped) {
  using Result = service_manager::mojom::ConnectResult;
  constexpr size_t kServiceShare =
      PeerShare(ExternalMojoBroker::kMaxWaitingBindsPerService);
  constexpr size_t kShare = PeerShare(ExternalMojoBroker::kMaxWaitingBinds);
  // A connection binds more than its share of one service may have
  // waiting.
  for (BindingClient::Kind kind : kBothKinds) {
    SCOPED_TRACE(BindingClient::Name(kind));
    base::test::ScopedLogCapture log;
    BindingClient client(kind, this);
    std::vector<mojo::ScopedMessagePipeHandle> kept;
    for (size_t i = 0; i < kServiceShare; ++i)
      kept.push_back(client.Bind("absent"));
    std::vector<mojo::ScopedMessagePipeHandle> refused;
    for (int i = 0; i < 3; ++i) refused.push_back(client.Bind("absent"));
    // Another service still gets its binds queued.
    kept.push_back(client.Bind("other"));
    client.Flush();
    task_environment_.RunUntilIdle();
    // Eight binds for "absent" and one for "other" make 9. The three refused ones leave nothing in
    // the count.
    EXPECT_EQ(broker_->WaitingBindCountForTesting(), kServiceShare + 1);
    for (const auto& pipe : refused) EXPECT_TRUE(test::PeerHasClosed(pipe));
    for (const auto& pipe : kept) EXPECT_FALSE(test::PeerHasClosed(pipe));
    if (kind == BindingClient::Kind::kServiceManager) {
      // Twelve answers arrive in the order of the binds: indexes 0 to 7 are the queued ones, 8 to
      // 10 the refused ones and 11 the bind for "other". A full queue is reported as
      // ACCESS_DENIED, unlike an overlong name.
      test::RunUntil([&] { return client.answers.size() == kept.size() + 3; });
      std::vector<Result> want(kept.size() + 3, Result::SUCCEEDED);
      for (size_t i = 0; i < 3; ++i)
        want[kServiceShare + i] = Result::ACCESS_DENIED;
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
                             "Refused a bind for absent:iface: its connection "
                             "has 8 binds waiting for that service (2 more "
                             "since the last line)"));
    client.Leave();
    task_environment_.RunUntilIdle();
    // The kinds share the service name, so the next round needs an empty queue to have its full
    // share of 8.
    EXPECT_EQ(broker_->WaitingBindCountForTesting(), 0u);
    task_environment_.AdvanceClock(
        ExternalMojoBroker::ConnectorImpl::kRefusalLogInterval);
  }

  // Connections together fill what one service may have waiting.
  {
    base::test::ScopedLogCapture log;
    std::vector<std::unique_ptr<BindingClient>> clients;
    std::vector<mojo::ScopedMessagePipeHandle> requesters;
    // Runs 33 times, one more than the limit for a service.
    for (size_t i = 0; i <= ExternalMojoBroker::kMaxWaitingBindsPerService;
         ++i) {
      // A new client starts at i = 0, 8, 16, 24 and 32. Four of them fill their shares to make 32,
      // and the fifth sends the last bind with nothing else waiting, so its refusal must come from
      // the service's limit and not from its own share.
      if (i % kServiceShare == 0) {
        clients.push_back(std::make_unique<BindingClient>(
            BindingClient::Kind::kExternalConnector, this));
      }
      requesters.push_back(clients.back()->Bind("usb_dock"));
      // Binds on different pipes have no order between them. Flushing after each one makes the
      // 33rd bind the one that arrives last.
      clients.back()->Flush();
    }
    task_environment_.RunUntilIdle();
    EXPECT_TRUE(test::PeerHasClosed(requesters.back()));
    EXPECT_EQ(broker_->WaitingBindCountForTesting(),
              ExternalMojoBroker::kMaxWaitingBindsPerService);
    EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                             "Refused a bind for usb_dock:iface: too many "
                             "binds wait for that service"));
    task_environment_.AdvanceClock(
        ExternalMojoBroker::ConnectorImpl::kRefusalLogInterval);
  }
  task_environment_.RunUntilIdle();
  // The clients of the part above went out of scope with their binds; the totals below hold only
  // if the queue starts empty.
  ASSERT_EQ(broker_->WaitingBindCountForTesting(), 0u);

  // A connection's share of all, its clone pipes together; then in all.
  base::test::ScopedLogCapture log;
  std::vector<std::unique_ptr<ExternalConnector>> clients;
  std::vector<mojo::ScopedMessagePipeHandle> requesters;
  size_t name = 0;
  // Four rounds, since 4 * 32 = 128: each connection fills its share and together they fill the
  // broker's limit.
  for (size_t c = 0; c * kShare < ExternalMojoBroker::kMaxWaitingBinds; ++c) {
    clients.push_back(NewDirectConnector());
    std::unique_ptr<ExternalConnector> clone = clients.back()->Clone();
    // Sends 33 binds, 17 over the original pipe and 16 over the clone. Neither pipe alone reaches
    // 32, so a refusal shows that both are charged to one connection. Each bind has a new service
    // name, which keeps the limit per service out of play.
    for (size_t i = 0; i <= kShare; ++i) {
      mojo::MessagePipe pipe;
      (i % 2 ? clone : clients.back())
          ->BindInterface("n" + std::to_string(name++), "iface",
                          std::move(pipe.handle0), false);
      requesters.push_back(std::move(pipe.handle1));
    }
    test::ListServices(clone.get());
    test::ListServices(clients.back().get());
    // One of each connection's was one too many (its two pipes are read
    // in no particular order).
    task_environment_.RunUntilIdle();
    // Looks at the 33 ends of this round only.
    EXPECT_EQ(std::count_if(requesters.end() - kShare - 1, requesters.end(),
                            [](const mojo::ScopedMessagePipeHandle& end) {
                              return test::PeerHasClosed(end);
                            }),
              1);
    // Keeps the clone open, because its waiting binds would go with its pipe and the total would
    // no longer reach 128.
    clients.push_back(std::move(clone));
  }
  // Four connections were refused a bind each without the clock moving, so one line stands for all
  // of them.
  EXPECT_EQ(log.CountContaining(": its connection has 32 binds waiting"), 1u);
  EXPECT_EQ(broker_->WaitingBindCountForTesting(),
            ExternalMojoBroker::kMaxWaitingBinds);
  // This client has nothing waiting and asks for a name nobody used, so the limit in all is what
  // refuses it.
  BindingClient newcomer(BindingClient::Kind::kExternalConnector, this);
  mojo::ScopedMessagePipeHandle one_too_many = newcomer.Bind("fresh");
  newcomer.Flush();
  task_environment_.RunUntilIdle();
  EXPECT_TRUE(test::PeerHasClosed(one_too_many));
  EXPECT_EQ(broker_->WaitingBindCountForTesting(),
            ExternalMojoBroker::kMaxWaitingBinds);
}

// The bound is inclusive: 256 bytes are taken and 257 refused. Service name and interface name are
// checked separately for a bind, while a registration has a service name alone, so the row with
// the long interface name still registers "svc".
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
    // The answer and the closing of the refused pipe travel separately, so the closure may be seen
    // later than the answer.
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
    // Registering has no reply. Whether the name is listed tells if it was taken, and the
    // service's end must be closed exactly when it was not.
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

// 67 services come and go while 64 departed ones are remembered. One that is still registered is
// not subject to that bound, though it is older than all of them.
TEST_F(ExternalMojoBrokerTest, RecordOfDepartedServicesIsBounded) {
  constexpr size_t kDeparted = ExternalMojoBroker::kMaxDepartedServices + 3;
  RecordingService staying;
  connector_->RegisterService("staying", &staying);
  base::test::ScopedLogCapture log;
  for (size_t i = 0; i < kDeparted; ++i) {
    // The line waited for comes at a limited rate.
    task_environment_.AdvanceClock(
        ExternalMojoBroker::ConnectorImpl::kRoutineLogInterval);
    // Counting from 1000 keeps the numbers at four digits, so name order is also the order of
    // departure. The first to remain is then gone1003, after 1000, 1001 and 1002 were dropped.
    const std::string name = "gone" + std::to_string(1000 + i);
    auto service = std::make_unique<RecordingService>();
    connector_->RegisterService(name, service.get());
    // Makes sure the broker has taken the registration before the service goes, so that there is a
    // departure to record.
    test::ListServices(connector_.get());
    service.reset();
    test::RunUntil([&] {
      return log.Contains(logging::LOGGING_INFO, name + " disconnected");
    });
  }
  auto listed = test::ListServices(connector_.get());
  // 64 departed services and "staying" give 65 entries. "staying" sorts behind every "gone" name
  // and so is last.
  ASSERT_EQ(listed.size(), ExternalMojoBroker::kMaxDepartedServices + 1);
  // The first three to go were dropped; the registered one stays.
  EXPECT_EQ(listed.front()->service_name, "gone1003");
  EXPECT_EQ(listed.back()->service_name, "staying");
  EXPECT_TRUE(listed.back()->disconnect_time.is_null());
}

// Replies of some 20 KB each to ListServices: 60 services with long
// names, over two connections (one registers 32 at most).
class UnreadRepliesTest : public ExternalMojoBrokerTest {
 public:
  // Names run to 251 or 252 bytes, within the 256 allowed. The letter repeats after 26 names, so
  // the number at the end keeps them distinct, as with 0 and 26. Each connection registers 30
  // services, under its share of 32.
  UnreadRepliesTest() {
    for (int i = 0; i < 60; ++i) {
      (i % 2 ? second_connector_ : connector_)
          ->RegisterService(std::string(250, 'a' + i % 26) + std::to_string(i),
                            &services_[i]);
    }
    // Two pipes have no common order, so both are flushed; from here on a reply lists all 60
    // services and has its full size.
    test::ListServices(connector_.get());
    test::ListServices(second_connector_.get());
  }

 private:
  std::unique_ptr<RecordingService[]> services_ =
      std::make_unique<RecordingService[]>(60);
  std::unique_ptr<ExternalConnector> second_connector_ = NewDirectConnector();
};

// 150 replies of some 20 KB come to about 3 MB, well over the 1 MiB one peer may leave unread.
// PrepareService has small replies, so it takes 40,000 of them. The second row also shows that
// replies on a service-manager pipe count against the client's connection.
TEST_F(UnreadRepliesTest, ClientThatLeavesRepliesUnreadIsClosed) {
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
    // Its connection is closed whole, this client too.
    std::unique_ptr<ExternalConnector> client;
    if (c.service_manager) {
      client = NewDirectConnector();
      client->BindServiceManagerConnector(std::move(pipe.handle1));
    } else {
      broker_->BindConnector(
          mojo::PendingReceiver<external_mojo::mojom::ExternalConnector>(
              std::move(pipe.handle1)));
    }
    // The proxies write into this sender, which merely collects the messages. They are then sent
    // over the bare pipe end, so no bound Remote exists on this side that would read the replies.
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
    // In the second row a count of 3 would mean that pipe 0 of the offending client had outlived
    // its service-manager pipe.
    EXPECT_EQ(broker_->ConnectionCountForTesting(),
              2u);  // The two clients that registered.
    // What reached the socket before the closure can still be read here. It stays below the bound
    // because the rest was held in the broker and discarded with the connection, as the next check
    // shows.
    EXPECT_LT(test::UnreadBytes(pipe.handle0),
              ExternalMojoBroker::kMaxUnsentReplyBytes);
    EXPECT_EQ(broker_->UnsentReplyBytesForTesting(), 0u);
  }
  EXPECT_EQ(log.CountContaining("Closed a client that leaves"),
            1u);  // The second within the interval is held back.
  EXPECT_EQ(test::ListServices(connector_.get()).size(), 60u);
}

TEST_F(UnreadRepliesTest, RepliesUnreadBeyondTheBudgetCloseTheGreediest) {
  base::test::ScopedLogCapture log;
  // Clients that each leave less than their own bound unread, but more
  // than the broker's budget together.
  constexpr size_t kEach = ExternalMojoBroker::kMaxUnsentReplyBytes * 3 / 4;
  std::vector<mojo::ScopedMessagePipeHandle> clients;
  // The cap of 10 ends the loop if the broker closes nobody, and the checks below then fail
  // instead of the test running on.
  while (clients.size() < 10 &&
         log.CountContaining("Closed a client that leaves") == 0) {
    mojo::MessagePipe pipe;
    broker_->BindConnector(
        mojo::PendingReceiver<external_mojo::mojom::ExternalConnector>(
            std::move(pipe.handle1)));
    // Measured per client, since the broker's figure is a sum over all of them. Replies already in
    // a socket are not in it, so this client's socket fills first and its 768 KiB are counted on
    // top.
    const size_t before = broker_->UnsentReplyBytesForTesting();
    // A reply lands in the pipe's socket or, once that is full, waits in
    // the broker.
    const auto replied = [&] {
      // Adding both places lets the wait below notice a reply wherever it ends up.
      return broker_->UnsentReplyBytesForTesting() +
             test::UnreadBytes(pipe.handle0);
    };
    while (broker_->UnsentReplyBytesForTesting() < before + kEach &&
           !test::PeerHasClosed(pipe.handle0) &&
           log.CountContaining("Closed a client that leaves") == 0) {
      mojo::test::CapturingSender sender;
      external_mojo::mojom::ExternalConnectorProxy proxy(&sender);
      proxy.ListServices(base::DoNothing());
      const size_t replied_before = replied();
      // One request at a time, each waited for, so that a client passes its target by at most one
      // reply of some 20 KB and the sum stays predictable.
      pipe.handle0.endpoint()->Send(sender.sent[0].TakeRaw());
      test::RunUntil([&] {
        // Less when the broker closed another client.
        return replied() != replied_before || test::PeerHasClosed(pipe.handle0);
      });
    }
    clients.push_back(std::move(pipe.handle0));
  }
  // 4 MiB / 768 KiB is 5 in whole numbers, so the sixth client is the one that triggers the
  // closure.
  EXPECT_EQ(clients.size(),
            ExternalMojoBroker::kMaxUnsentReplyBytesInAll / kEach + 1);
  EXPECT_EQ(log.CountContaining(
                "bytes of replies unread (at most 4194304 for all, "),
            1u);
  EXPECT_LE(broker_->UnsentReplyBytesForTesting(),
            ExternalMojoBroker::kMaxUnsentReplyBytesInAll);
  task_environment_.RunUntilIdle();
  size_t closed = 0;
  for (const auto& client : clients) closed += test::PeerHasClosed(client);
  EXPECT_EQ(closed, 1u);
  EXPECT_EQ(test::ListServices(connector_.get()).size(), 60u);
}

// A connection may register 128 / 4 = 32 services, its clones included, and four such connections
// fill the broker's 128. In each row two registrations too many are refused, a duplicate by an
// owner is still kept on standby, and a departure makes room for one more.
TEST_F(ExternalMojoBrokerTest, RegisteredServicesAreCappedPerConnectionAndInAll) {
  constexpr size_t kPerClient =
      PeerShare(ExternalMojoBroker::kMaxRegisteredServices);
  static_assert(ExternalMojoBroker::kMaxRegisteredServices % kPerClient == 0);
  // Where the ones too many come from.
  enum class Late { kSamePipe, kClonePipe, kFreshConnection };
  const struct {
    const char* name;
    size_t clients;  // Each registers as many services as it may.
    Late late;
    const char* refusal;
  } cases[] = {
      {"per connection", 1, Late::kSamePipe,
       "Refused a registration of extra0: its connection has 32 services "
       "registered"},
      {"per connection, over a clone of its pipe", 1, Late::kClonePipe,
       "Refused a registration of extra0: its connection has 32 services "
       "registered"},
      {"in all", ExternalMojoBroker::kMaxRegisteredServices / kPerClient,
       Late::kFreshConnection,
       "Refused a registration of extra0: 128 services are registered"},
  };
  for (size_t row = 0; row < std::size(cases); ++row) {
    const auto& c = cases[row];
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    // Taken before the row's broker exists, so the comparison at the end covers the broker itself
    // as well as everything its clients left. A broker per row also starts with fresh log
    // intervals.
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
      // Each client's 32 registrations are in before the next client begins.
      test::ListServices(clients.back().get());
    }
    // In the first row the extra registrations come over the pipe that filled the share. The other
    // rows replace this by a clone, which shares the charge, or by a new connection with no
    // services, which can be refused for the broker's limit alone.
    ExternalConnector* late = clients.back().get();
    if (c.late == Late::kClonePipe)
      late = clients.emplace_back(late->Clone()).get();
    if (c.late == Late::kFreshConnection)
      late = clients.emplace_back(test::ConnectInProcess(broker.get())).get();
    // A second registration of its own name stands by, as ever.
    mojo::ScopedMessagePipeHandle standby =
        RegisterBareService(clients.front().get(), "s0");
    test::ListServices(clients.front().get());
    std::vector<mojo::ScopedMessagePipeHandle> refused;
    for (int i = 0; i < 2; ++i) {
      refused.push_back(RegisterBareService(late, "extra" + std::to_string(i)));
    }
    // Serves as the barrier too: the two refusals have happened, and neither they nor the standby
    // added a name to the list.
    EXPECT_EQ(test::ListServices(late).size(), c.clients * kPerClient);
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "Duplicate service s0"));
    EXPECT_EQ(log.CountContaining("Refused a registration of"),
              1u);  // The second within the interval is held back.
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.refusal));
    task_environment_.RunUntilIdle();
    for (const auto& end : refused) EXPECT_TRUE(test::PeerHasClosed(end));
    // The standby and the refused registrations both lost to an existing state, but the standby's
    // pipe is kept open while the refused ones are closed.
    EXPECT_FALSE(test::PeerHasClosed(standby));
    for (const auto& end : registered) EXPECT_FALSE(test::PeerHasClosed(end));

    // A registered service of the late client (or of any, when the limit
    // is the broker's) goes: it no longer counts.
    registered[registered.size() - 1].reset();
    const std::string gone = "s" + std::to_string(registered.size() - 1);
    // The place is free once the broker has noticed the closed pipe; registering earlier could be
    // refused again.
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
    // Clients and broker are gone by now, so a higher count would point to a handle kept for a
    // refused, standing-by or departed service.
    EXPECT_EQ(OpenDescriptorCount(), descriptors_before);
  }
}

// Far more than a service's socket and the broker's limits hold: a
// broker that never refuses fails here instead of hanging.
constexpr size_t kMaxFloodBinds = 3000;

// Sends binds for |service| over |connector|, a few at a time, until one
// is refused (its requester's end closed, which is then the last) or
// until |stop| holds. Returns the requesters' ends.
template <typename Stop>
std::vector<mojo::ScopedMessagePipeHandle> FloodBinds(
    ExternalConnector* connector,
    const std::string& service,
    Stop stop) {
  // Works in batches of 20, each followed by a barrier on the same pipe, so that every bind of a
  // batch has been either taken or refused when its end is examined.
  std::vector<mojo::ScopedMessagePipeHandle> requesters;
  while (requesters.size() < kMaxFloodBinds) {
    for (int i = 0; i < 20; ++i) {
      mojo::MessagePipe pipe;
      connector->BindInterface(service, "flood", std::move(pipe.handle0),
                               false);
      requesters.push_back(std::move(pipe.handle1));
    }
    test::ListServices(connector);  // The binds have been handled.
    for (size_t i = requesters.size() - 20; i < requesters.size(); ++i) {
      if (test::PeerHasClosed(requesters[i])) {
        // Cuts the list behind the first refused end, which discards the rest of the batch.
        // Callers rely on back() being the refused one and on those before it having been taken.
        requesters.resize(i + 1);
        return requesters;
      }
    }
    // Checked once per batch, so a condition such as "something is unsent" may be passed by up to
    // 20 binds when it is noticed. Callers have to leave room for that within the share of 32.
    if (stop()) return requesters;
  }
  return requesters;
}

// Binds stuck behind a busy service are charged to the client that asked for them, not to the
// service. One flooding client is held at its 32, others still get through, and the charge is
// lifted when the service reads again.
TEST_F(ExternalMojoBrokerTest, BindsUnsentToABusyServiceAreChargedToTheirRequester) {
  base::test::ScopedLogCapture log;
  auto owner = NewDirectConnector();
  mojo::ScopedMessagePipeHandle busy = RegisterBareService(owner.get(), "busy");
  test::ListServices(owner.get());
  // The service's thread is busy (nothing reads its end): one client's
  // flood fills that client's share of unsent binds and no more.
  auto flooder = NewDirectConnector();
  // The stop condition never holds, so the flood ends with a refusal. Binds that fitted into the
  // service's socket are not counted, which is why more than 32 were sent while exactly 32 are
  // unsent.
  std::vector<mojo::ScopedMessagePipeHandle> flood =
      FloodBinds(flooder.get(), "busy", [] { return false; });
  ASSERT_TRUE(test::PeerHasClosed(flood.back()));
  EXPECT_EQ(broker_->UnsentBindCountForTesting(),
            PeerShare(ExternalMojoBroker::kMaxUnsentBinds));
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Refused a bind for busy:flood: its connection has "
                           "32 binds unsent to services that do not read"));
  // Another client's bind still goes to it.
  auto honest = NewDirectConnector();
  mojo::MessagePipe honest_pipe;
  // This client has a share of its own and nothing charged to it, so its bind joins the queue as
  // the 33rd.
  honest->BindInterface("busy", "honest", std::move(honest_pipe.handle0),
                        false);
  test::ListServices(honest.get());
  EXPECT_FALSE(test::PeerHasClosed(honest_pipe.handle1));

  // Busy for less than the delay: it keeps its registration, and reads
  // everything once it is free again.
  task_environment_.FastForwardBy(ExternalMojoBroker::kMaxServiceReadDelay -
                                  base::TimeDelta::FromSeconds(1));
  EXPECT_FALSE(test::PeerHasClosed(busy));
  RecordingService service;
  // Binding a receiver to the kept end is what frees the service: it reads the socket, and the
  // broker can then send what it had queued.
  mojo::Receiver<external_mojo::mojom::ExternalService> reader(
      &service, mojo::PendingReceiver<external_mojo::mojom::ExternalService>(
                    std::move(busy)));
  // |flood| includes the refused bind at its end, and the honest one makes up for it, so the
  // number of binds to arrive is flood.size() exactly.
  service.WaitForBinds(flood.size());  // The refused one's is not among them.
  EXPECT_EQ(service.binds.back(), "honest");
  // Twice the delay passes with nothing waiting. An idle service with an empty queue must not be
  // mistaken for one that does not read.
  task_environment_.FastForwardBy(2 * ExternalMojoBroker::kMaxServiceReadDelay);
  EXPECT_TRUE(reader.is_bound());
  // The flooder's share is free again.
  mojo::MessagePipe later;
  flooder->BindInterface("busy", "later", std::move(later.handle0), false);
  service.WaitForBinds(flood.size() + 1);
  EXPECT_EQ(service.binds.back(), "later");
  EXPECT_FALSE(log.Contains(logging::LOGGING_WARNING, "Dropped service"));
}

// Binds of two clients wait unsent, interleaved, for a service that does
// not read; one client goes. Its binds are closed at once; the service,
// once it reads, gets the other's, intact and in their order.
TEST_F(ExternalMojoBrokerTest, UnsentBindsGoWithTheirClientOnly) {
  // Removing one client's binds from the middle of a queue must leave the others whole, each with
  // its own pipe, and in order. The test queues L0, S0, L1, S1 and so on, removes the L ones and
  // then reads.
  auto owner = NewDirectConnector();
  mojo::ScopedMessagePipeHandle busy = RegisterBareService(owner.get(), "busy");
  test::ListServices(owner.get());
  // A third client fills the service's socket (and stays).
  auto filler = NewDirectConnector();
  std::vector<mojo::ScopedMessagePipeHandle> fill =
      FloodBinds(filler.get(), "busy",
                 [&] { return broker_->UnsentBindCountForTesting() > 0; });
  // The flood must have ended because something was unsent, not because of a refusal, so that all
  // of |fill| can be expected to arrive later.
  ASSERT_FALSE(test::PeerHasClosed(fill.back()));
  const size_t filler_unsent = broker_->UnsentBindCountForTesting();
  auto leaving = NewDirectConnector();
  auto staying = NewDirectConnector();
  constexpr int kEach = 10;
  std::vector<mojo::ScopedMessagePipeHandle> left, kept;
  for (int i = 0; i < kEach; ++i) {
    for (ExternalConnector* from : {leaving.get(), staying.get()}) {
      const bool stays = from == staying.get();
      mojo::MessagePipe pipe;
      from->BindInterface("busy", (stays ? "S" : "L") + std::to_string(i),
                          std::move(pipe.handle0), false);
      test::ListServices(from);  // Handled in this order.
      (stays ? kept : left).push_back(std::move(pipe.handle1));
    }
  }
  // The socket is already full, so all 20 binds stay in the broker's queue. Ten per client is
  // within a share of 32.
  ASSERT_EQ(broker_->UnsentBindCountForTesting(), filler_unsent + 2 * kEach);

  leaving.reset();
  test::RunUntil([&] {
    for (const auto& end : left)
      if (!test::PeerHasClosed(end)) return false;
    return true;
  });
  test::ListServices(staying.get());
  // Leaves the filler's unsent binds and the ten of the staying client.
  EXPECT_EQ(broker_->UnsentBindCountForTesting(), filler_unsent + kEach);
  for (const auto& end : kept) EXPECT_FALSE(test::PeerHasClosed(end));
  for (const auto& end : fill) EXPECT_FALSE(test::PeerHasClosed(end));

  RecordingService service;
  mojo::Receiver<external_mojo::mojom::ExternalService> reader(
      &service, mojo::PendingReceiver<external_mojo::mojom::ExternalService>(
                    std::move(busy)));
  service.WaitForBinds(fill.size() + kEach);
  test::ListServices(staying.get());
  // Gives a bind of the departed client that was wrongly kept the time to arrive, so that the
  // comparison below would see it.
  task_environment_.RunUntilIdle();
  std::vector<std::string> others;
  // The filler's binds are all named "flood"; without them the list should read S0 to S9.
  for (const std::string& name : service.binds)
    if (name != "flood") others.push_back(name);
  std::vector<std::string> expected;
  for (int i = 0; i < kEach; ++i) expected.push_back("S" + std::to_string(i));
  EXPECT_EQ(others, expected);
  // Each kept pipe reached the service whole: closing the service's end
  // of it is seen by its requester.
  ASSERT_EQ(service.pipes.size(), fill.size() + kEach);
  // The filler's binds were sent first, so the pipe at fill.size() + k belongs to kept[k]. Closing
  // them one by one shows that each name travelled with its own pipe: a swapped pair would fail
  // the check before the reset.
  for (size_t i = fill.size(); i < service.pipes.size(); ++i) {
    EXPECT_FALSE(test::PeerHasClosed(kept[i - fill.size()]));
    service.pipes[i].reset();
    test::RunUntil([&] { return test::PeerHasClosed(kept[i - fill.size()]); });
  }
  test::RunUntil([&] { return broker_->UnsentBindCountForTesting() == 0; });
}

// A client near its share of unsent binds has binds waiting for a service
// that registers over a socket that is full already: the first is handed
// over (the queue was empty), then the share is filled, then the rest are
// refused, their pipes closed. When the client goes, nothing stays charged.
TEST_F(ExternalMojoBrokerTest, WaitingBindsHandedOverKeepToTheShare) {
  // The share of unsent binds is 128 / 4 = 32, and 32 / 4 = 8 binds may wait for one service. All
  // 8 can thus be queued, but they do not all fit once the service registers.
  constexpr size_t kShare = PeerShare(ExternalMojoBroker::kMaxUnsentBinds);
  constexpr size_t kWaiting =
      PeerShare(ExternalMojoBroker::kMaxWaitingBindsPerService);
  base::test::ScopedLogCapture log;
  auto owner = NewDirectConnector();
  mojo::ScopedMessagePipeHandle busy = RegisterBareService(owner.get(), "busy");
  test::ListServices(owner.get());
  auto client = NewDirectConnector();
  // Stops with between 1 and 20 binds unsent, which leaves room to fill up to 30 one at a time
  // below.
  std::vector<mojo::ScopedMessagePipeHandle> ends = FloodBinds(
      client.get(), "busy",
      [&] { return broker_->UnsentBindCountForTesting() > 0; });
  // Two short of the share.
  while (broker_->UnsentBindCountForTesting() < kShare - 2) {
    mojo::MessagePipe pipe;
    client->BindInterface("busy", "more", std::move(pipe.handle0), false);
    // Without this barrier the count would lag behind the binds sent and the loop would overshoot
    // 30.
    test::ListServices(client.get());
    ends.push_back(std::move(pipe.handle1));
  }
  ASSERT_EQ(broker_->UnsentBindCountForTesting(), kShare - 2);
  std::vector<mojo::ScopedMessagePipeHandle> waiting;
  for (size_t i = 0; i < kWaiting; ++i) {
    mojo::MessagePipe pipe;
    client->BindInterface("late", "w" + std::to_string(i),
                          std::move(pipe.handle0), false);
    waiting.push_back(std::move(pipe.handle1));
  }
  test::ListServices(client.get());
  ASSERT_EQ(broker_->WaitingBindCountForTesting(), kWaiting);
  mojo::ScopedMessagePipeHandle late;
  // With its socket full from the start, this service can be sent nothing, so each bind handed
  // over stays charged to the client.
  owner->RegisterService("late", test::RemoteOverFullSocket(&late));
  test::ListServices(owner.get());
  EXPECT_EQ(broker_->WaitingBindCountForTesting(), 0u);
  // The first went to an empty queue; one more fits in the share.
  EXPECT_EQ(broker_->UnsentBindCountForTesting(), kShare);
  for (size_t i = 0; i < kWaiting; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(test::PeerHasClosed(waiting[i]), i >= 2);
  }
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Refused a bind for late:w2: its connection has "
                           "32 binds unsent to services that do not read"));

  client.reset();
  test::RunUntil([&] { return test::PeerHasClosed(waiting[1]); });
  test::ListServices(owner.get());
  // The client had binds unsent at two services, "busy" and "late"; its departure has to clear
  // both queues.
  EXPECT_EQ(broker_->UnsentBindCountForTesting(), 0u);
  EXPECT_EQ(broker_->WaitingBindCountForTesting(), 0u);
  for (const auto& end : waiting) EXPECT_TRUE(test::PeerHasClosed(end));
}

// Both rows leave a service unread until it is dropped. One requester reaches its share of 32.
// Five would need 160, so the first four fill the limit of 128 and the fifth is refused though it
// has nothing unsent of its own.
TEST_F(ExternalMojoBrokerTest, ServiceThatReadsNothingIsDroppedAfterTheDelay) {
  constexpr size_t kShare = PeerShare(ExternalMojoBroker::kMaxUnsentBinds);
  const struct {
    const char* name;
    size_t requesters;  // Connections, each flooding up to its share.
    size_t unsent;      // Left unsent at the end.
  } cases[] = {
      {"one requester", 1, kShare},
      {"requesters filling the limit", 5, ExternalMojoBroker::kMaxUnsentBinds},
  };
  for (size_t row = 0; row < std::size(cases); ++row) {
    const auto& c = cases[row];
    SCOPED_TRACE(c.name);
    const size_t descriptors_before = OpenDescriptorCount();
    auto broker = NewBroker(row);
    base::test::ScopedLogCapture log;
    auto owner = test::ConnectInProcess(broker.get());
    mojo::ScopedMessagePipeHandle lazy = RegisterBareService(owner.get(), "lazy");
    auto reading = std::make_unique<RecordingService>();
    owner->RegisterService("reading", reading.get());
    test::ListServices(owner.get());
    std::vector<std::unique_ptr<ExternalConnector>> clients;
    std::vector<mojo::ScopedMessagePipeHandle> requesters;
    base::TimeTicks queue_began;
    for (size_t i = 0; i < c.requesters; ++i) {
      clients.push_back(test::ConnectInProcess(broker.get()));
      // The refusals of the earlier requesters used up the log line of the interval. The condition
      // on i leaves the single requester of the first row out, as it is the first to be refused.
      if (i == c.requesters - 1 && i > 0) {
        // The refusal that follows gets a line of its own.
        task_environment_.AdvanceClock(
            ExternalMojoBroker::ConnectorImpl::kRefusalLogInterval);
      }
      for (auto& end :
           FloodBinds(clients.back().get(), "lazy", [&] {
             // Notes when the first bind was left unsent. The clock stands still during a batch,
             // so the time is exact although it is checked after the batch.
             if (queue_began.is_null() &&
                 broker->UnsentBindCountForTesting() > 0) {
               queue_began = base::TimeTicks::Now();
             }
             return false;
           })) {
        requesters.push_back(std::move(end));
      }
      EXPECT_TRUE(test::PeerHasClosed(requesters.back()));
    }
    EXPECT_EQ(broker->UnsentBindCountForTesting(), c.unsent);
    // True for the second row alone, since 5 * 32 = 160 exceeds 128 and 32 does not.
    if (c.requesters * kShare > ExternalMojoBroker::kMaxUnsentBinds) {
      EXPECT_EQ(log.CountContaining(
                    ": 128 binds wait unsent for services that do not read"),
                1u);
      // A service that reads still gets binds from the one refused.
      mojo::MessagePipe pipe;
      // The limit applies to services that leave binds unsent. "reading" leaves none, so even the
      // client just refused may bind to it.
      clients.back()->BindInterface("reading", "iface",
                                    std::move(pipe.handle0), false);
      reading->WaitForBinds(1);
    }

    // It has read nothing since its queue began.
    task_environment_.FastForwardBy(queue_began +
                                    ExternalMojoBroker::kMaxServiceReadDelay -
                                    base::TimeDelta::FromSeconds(1) -
                                    base::TimeTicks::Now());
    EXPECT_FALSE(test::PeerHasClosed(lazy));
    // Now at 31 s, past the delay of 30 s.
    task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(2));
    EXPECT_TRUE(test::PeerHasClosed(lazy));
    EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                             "Dropped service lazy, which leaves " +
                                 std::to_string(c.unsent) +
                                 " binds unread and has read none for 30 s"));
    EXPECT_TRUE(log.Contains(logging::LOGGING_INFO, "lazy disconnected"));
    EXPECT_EQ(broker->UnsentBindCountForTesting(), 0u);
    // The binds it left are closed with its pipe; the reading service
    // stays.
    task_environment_.RunUntilIdle();
    EXPECT_TRUE(test::PeerHasClosed(requesters.back()));
    bool reading_listed = false;
    for (const auto& info : test::ListServices(owner.get())) {
      if (info->service_name == "reading")
        reading_listed = info->disconnect_time.is_null();
    }
    EXPECT_TRUE(reading_listed);
    // A bind for it now waits for it to register again.
    mojo::MessagePipe later;
    owner->BindInterface("lazy", "iface", std::move(later.handle0), false);
    test::ListServices(owner.get());
    // The name is treated as not registered after the drop, so the bind is queued instead of being
    // sent to the closed pipe.
    EXPECT_EQ(broker->WaitingBindCountForTesting(), 1u);

    later.handle1.reset();
    requesters.clear();
    lazy.reset();
    reading.reset();
    clients.clear();
    owner.reset();
    broker.reset();
    // Polls instead of comparing once, since some handles may be released by tasks that run after
    // the objects are gone.
    test::RunUntil([&] { return OpenDescriptorCount() == descriptors_before; });
  }
}

// Standby is reserved for the client pipe that holds the name. If another client's registration
// were kept, it would inherit the name, and the binds for it, as soon as the owner restarted.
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
  // The closed pipe is how the other client learns of the refusal; an owner's duplicate would have
  // stayed open.
  EXPECT_TRUE(test::PeerHasClosed(other_end));

  // The owner goes and comes back: the name is its own again.
  owner.reset();
  test::RunUntil([&] {
    return log.Contains(logging::LOGGING_INFO, "power disconnected");
  });
  mojo::MessagePipe pipe;
  connector_->BindInterface("power", "iface", std::move(pipe.handle0), false);
  test::ListServices(connector_.get());  // The bind has arrived.
  // The owner has gone, yet the bind waits. Had the other client's registration been kept, it
  // would have been delivered there.
  ASSERT_EQ(broker_->WaitingBindCountForTesting(), 1u);
  RecordingService restarted;
  owner_connector->RegisterService("power", &restarted);
  restarted.WaitForBinds(1);
  EXPECT_EQ(restarted.binds, std::vector<std::string>{"iface"});
}

using ServiceManagerConnectorTest = ExternalMojoBrokerTest;

// The answer tells that the bind was accepted, not that a service took it: it comes before "later"
// registers, with SUCCEEDED and a null identity. The bind itself stays queued and is delivered on
// registration.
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

// The broker answers LookUpService by closing the service-manager pipe it came on. Because the
// broker ended that pipe itself, the bind sent on it earlier stays queued, unlike when the client
// closes the pipe, and pipe 0 of the same connection goes on working.
TEST_F(ServiceManagerConnectorTest, LookUpEndsOnlyThatConnection) {
  auto remote = BindServiceManager();
  mojo::MessagePipe pipe;
  remote->BindInterface(
      Selector("svc"), "before", std::move(pipe.handle0),
      service_manager::mojom::BindInterfacePriority::kImportant,
      base::DoNothing());
  base::RunLoop closed;
  // Set before the call that provokes the closure, so the notification has somewhere to go when it
  // comes.
  remote.set_disconnect_handler(closed.QuitClosure());
  remote->LookUpService("svc", base::DoNothing());
  closed.Run();
  RecordingService service;
  connector_->RegisterService("svc", &service);
  service.WaitForBinds(1);
  EXPECT_EQ(service.binds, std::vector<std::string>{"before"});
}

// The call on the clone may be written before the broker has handled Clone; the message waits in
// the new pipe until its receiver is bound. An answer therefore proves that the clone was admitted
// and is served. "x" is not registered, and PrepareService still reports SUCCEEDED.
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
