// The broker's connections accepted from other processes: each lives no
// longer than the process that made it, and the connections of one user
// together take at most a user's share of what all share.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/functional/callback_helpers.h"
#include "base/run_loop.h"
#include "base/task/sequenced_task_runner.h"
#include "base/test/open_descriptors.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "external_mojo/broker/connector_impl.h"
#include "external_mojo/public/mojom/connector.mojom.h"
#include "external_mojo/test/test_util.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {
namespace {

using base::test::OpenDescriptorCount;
using Connector = external_mojo::mojom::ExternalConnector;
using Broker = ExternalMojoBroker;

// A client process: the broker watches |exited|, which reads as its exit
// once |alive| is closed (as a pidfd does).
struct Process {
  explicit Process(uid_t uid) : uid(uid) {
    int ends[2];
    CHECK_EQ(pipe2(ends, O_CLOEXEC), 0);
    exited = base::ScopedFD(ends[0]);
    alive = base::ScopedFD(ends[1]);
  }
  void Exit() { alive.reset(); }

  uid_t uid;
  base::ScopedFD alive;
  base::ScopedFD exited;
};

// Registers a bare service; returns its end, which nothing reads.
mojo::ScopedMessagePipeHandle Register(mojo::Remote<Connector>& over,
                                       const std::string& name) {
  mojo::PendingRemote<external_mojo::mojom::ExternalService> remote;
  mojo::ScopedMessagePipeHandle end =
      remote.InitWithNewPipeAndPassReceiver().PassPipe();
  std::vector<external_mojo::mojom::ServiceRegistrationPtr> services;
  services.push_back(
      external_mojo::mojom::ServiceRegistration::New(name, std::move(remote)));
  over->RegisterServices(std::move(services));
  return end;
}

// Binds |service|; returns the requester's end.
mojo::ScopedMessagePipeHandle Bind(mojo::Remote<Connector>& over,
                                   const std::string& service) {
  mojo::MessagePipe pipe;
  over->BindInterface(service, "iface", std::move(pipe.handle0));
  return std::move(pipe.handle1);
}

class AcceptedConnectionsTest : public testing::Test {
 protected:
  // A socket connection of |process|, as accepted: its pipe 0.
  mojo::Remote<Connector> Connect(Process& process) {
    mojo::Remote<Connector> root;
    connector_->AddAcceptedConnection(
        process.uid, base::ScopedFD(dup(process.exited.get())),
        root.BindNewPipeAndPassReceiver());
    return root;
  }

  // Returns once the broker has handled everything sent over |remote|
  // (or has closed it, or 10 s of mock time have passed: a failure).
  void Flush(mojo::Remote<Connector>& remote) {
    bool answered = false;
    base::RunLoop loop;
    remote->ListServices(base::BindOnce(
        [](bool* answered, base::OnceClosure quit,
           std::vector<external_mojo::mojom::ServiceInfoPtr>) {
          *answered = true;
          std::move(quit).Run();
        },
        &answered, loop.QuitClosure()));
    remote.set_disconnect_handler(loop.QuitClosure());
    base::SequencedTaskRunner::GetCurrentDefault()->PostDelayedTask(
        FROM_HERE, loop.QuitClosure(), base::TimeDelta::FromSeconds(10));
    loop.Run();
    remote.set_disconnect_handler(base::OnceClosure());
    EXPECT_TRUE(answered) << "the broker did not answer";
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  std::unique_ptr<Broker::ConnectorImpl> connector_ =
      std::make_unique<Broker::ConnectorImpl>();
};

TEST_F(AcceptedConnectionsTest, AConnectionEndsWithItsProcessWhateverItHandedBack) {
  // Pipe 0's own client end goes back to the broker over a clone, so that
  // the broker holds both ends of it.
  const struct {
    const char* name;
    std::function<void(mojo::Remote<Connector>& clone,
                       mojo::ScopedMessagePipeHandle root_end)>
        hand_back;
  } cases[] = {
      {"as a clone",
       [](mojo::Remote<Connector>& clone, mojo::ScopedMessagePipeHandle end) {
         clone->Clone(mojo::PendingReceiver<Connector>(std::move(end)));
       }},
      {"as a service",
       [](mojo::Remote<Connector>& clone, mojo::ScopedMessagePipeHandle end) {
         std::vector<external_mojo::mojom::ServiceRegistrationPtr> services;
         services.push_back(external_mojo::mojom::ServiceRegistration::New(
             "looped",
             mojo::PendingRemote<external_mojo::mojom::ExternalService>(
                 std::move(end), 0)));
         clone->RegisterServices(std::move(services));
       }},
      {"as a bind kept for a service-manager pipe the broker ended",
       [](mojo::Remote<Connector>& clone, mojo::ScopedMessagePipeHandle end) {
         mojo::Remote<service_manager::mojom::Connector> manager;
         clone->BindServiceManagerConnector(
             manager.BindNewPipeAndPassReceiver().PassPipe());
         manager->BindInterface(
             service_manager::mojom::ServiceSelector::New(
                 "absent", std::nullopt, std::nullopt, std::nullopt),
             "iface", std::move(end),
             service_manager::mojom::BindInterfacePriority::kImportant,
             base::DoNothing());
         // Never answered: the broker ends this pipe and keeps the bind
         // for as long as the connection lasts.
         manager->LookUpService("absent", base::DoNothing());
       }},
      {"as a service-manager pipe",
       [](mojo::Remote<Connector>& clone, mojo::ScopedMessagePipeHandle end) {
         clone->BindServiceManagerConnector(std::move(end));
       }},
  };
  {
    // The runtime's own descriptors (its I/O thread) come with the first
    // connection and stay.
    Process warm_up(1001);
    mojo::Remote<Connector> root = Connect(warm_up);
    Flush(root);
    root.reset();
    task_environment_.RunUntilIdle();
  }
  const size_t before = OpenDescriptorCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Process process(1001);
    mojo::Remote<Connector> root = Connect(process);
    mojo::Remote<Connector> clone;
    root->Clone(clone.BindNewPipeAndPassReceiver());
    // What the connection leaves: a registration and a waiting bind.
    mojo::ScopedMessagePipeHandle service = Register(clone, "left");
    mojo::ScopedMessagePipeHandle requester = Bind(clone, "absent_too");
    Flush(clone);
    c.hand_back(clone, root.Unbind().PassPipe());
    Flush(clone);
    clone.reset();
    task_environment_.RunUntilIdle();
    // The process lives: its connection stays, whatever it holds.
    EXPECT_EQ(connector_->connection_count(), 1u);

    process.Exit();
    task_environment_.RunUntilIdle();
    EXPECT_EQ(connector_->connection_count(), 0u);
    EXPECT_EQ(connector_->client_pipe_count(), 0u);
    EXPECT_EQ(connector_->registered_count(), 0u);
    EXPECT_EQ(connector_->waiting_bind_count(), 0u);
    task_environment_.RunUntilIdle();
    EXPECT_TRUE(test::PeerHasClosed(service));
    EXPECT_TRUE(test::PeerHasClosed(requester));
  }
  task_environment_.RunUntilIdle();
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(AcceptedConnectionsTest, AUsersConnectionsTogetherTakeOneShare) {
  constexpr size_t kConnections = 4;
  const struct {
    const char* name;
    // What each connection of the greedy user tries to leave: its share
    // of all, which the user's connections together may not exceed.
    size_t each;
    std::function<mojo::ScopedMessagePipeHandle(mojo::Remote<Connector>&,
                                                size_t)>
        leave;
    std::function<size_t(const Broker::ConnectorImpl&)> count;
    size_t user_share;
    const char* refusal;
  } cases[] = {
      {"registrations", PeerShare(Broker::kMaxRegisteredServices),
       [](mojo::Remote<Connector>& over, size_t i) {
         return Register(over, "greedy" + std::to_string(i));
       },
       [](const Broker::ConnectorImpl& c) { return c.registered_count(); },
       PeerShare(Broker::kMaxRegisteredServices),
       "Refused a registration of greedy32: user 1001 has 32 services "
       "registered"},
      {"binds waiting for one service",
       PeerShare(Broker::kMaxWaitingBindsPerService),
       [](mojo::Remote<Connector>& over, size_t) {
         return Bind(over, "usb_dock");
       },
       [](const Broker::ConnectorImpl& c) { return c.waiting_bind_count(); },
       PeerShare(Broker::kMaxWaitingBindsPerService),
       "Refused a bind for usb_dock:iface: user 1001 has 8 binds waiting for "
       "that service"},
      {"binds waiting for any service", PeerShare(Broker::kMaxWaitingBinds),
       [](mojo::Remote<Connector>& over, size_t i) {
         return Bind(over, "absent" + std::to_string(i % 4));
       },
       [](const Broker::ConnectorImpl& c) { return c.waiting_bind_count(); },
       PeerShare(Broker::kMaxWaitingBinds),
       "Refused a bind for absent0:iface: user 1001 has 32 binds waiting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    Process greedy(1001);
    std::vector<mojo::Remote<Connector>> roots;
    std::vector<mojo::ScopedMessagePipeHandle> left;
    size_t n = 0;
    for (size_t i = 0; i < kConnections; ++i) {
      roots.push_back(Connect(greedy));
      for (size_t k = 0; k < c.each; ++k) left.push_back(c.leave(roots.back(), n++));
      Flush(roots.back());
    }
    EXPECT_EQ(c.count(*connector_), c.user_share);
    EXPECT_EQ(log.CountContaining(c.refusal), 1u);
    // Another user still finds room: an early bind for usb_dock waits, a
    // registration of usb_dock is taken.
    Process honest(1002);
    mojo::Remote<Connector> other = Connect(honest);
    mojo::ScopedMessagePipeHandle early = Bind(other, "usb_dock");
    mojo::ScopedMessagePipeHandle service = Register(other, "usb_dock");
    Flush(other);
    task_environment_.RunUntilIdle();
    EXPECT_FALSE(test::PeerHasClosed(early));
    EXPECT_FALSE(test::PeerHasClosed(service));

    greedy.Exit();
    honest.Exit();
    task_environment_.RunUntilIdle();
    EXPECT_EQ(connector_->connection_count(), 0u);
    task_environment_.AdvanceClock(Broker::ConnectorImpl::kRefusalLogInterval);
  }
}

TEST_F(AcceptedConnectionsTest, DuplicateRegistrationsAreLoggedAtALimitedRate) {
  base::test::ScopedLogCapture log;
  Process owner(1001), squatter(1002);
  mojo::Remote<Connector> owning = Connect(owner);
  mojo::ScopedMessagePipeHandle service = Register(owning, "usb_dock");
  Flush(owning);
  mojo::Remote<Connector> squatting = Connect(squatter);
  std::vector<mojo::ScopedMessagePipeHandle> refused;
  for (int i = 0; i < 100; ++i) refused.push_back(Register(squatting, "usb_dock"));
  Flush(squatting);
  EXPECT_EQ(log.CountContaining("Duplicate service usb_dock"), 1u);
  task_environment_.AdvanceClock(Broker::ConnectorImpl::kRefusalLogInterval);
  refused.push_back(Register(squatting, "usb_dock"));
  Flush(squatting);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Duplicate service usb_dock (99 more since the "
                           "last line)"));
  task_environment_.RunUntilIdle();
  for (const auto& end : refused) EXPECT_TRUE(test::PeerHasClosed(end));
  EXPECT_FALSE(test::PeerHasClosed(service));
}

TEST_F(AcceptedConnectionsTest, RoutineLinesOfAFloodAreLoggedAtALimitedRate) {
  constexpr int kFlood = 50;
  const struct {
    const char* name;
    // Does once what a client floods.
    std::function<void(mojo::Remote<Connector>&,
                       std::vector<mojo::ScopedMessagePipeHandle>& kept)>
        once;
    std::vector<std::string> lines;
  } cases[] = {
      {"binds for a registered service",
       [](mojo::Remote<Connector>& over,
          std::vector<mojo::ScopedMessagePipeHandle>& kept) {
         kept.push_back(Bind(over, "present"));
       },
       {"Request for present:iface", "Found externally-registered present"}},
      {"binds for an absent service",
       [](mojo::Remote<Connector>& over,
          std::vector<mojo::ScopedMessagePipeHandle>& kept) {
         Bind(over, "absent");  // The far end closes: the bind goes.
       },
       {"Request for absent:iface", "absent not found"}},
  };
  Process owner(1001), flooder(1002);
  mojo::Remote<Connector> owning = Connect(owner);
  // A service that reads nothing; its socket takes the flood's binds.
  mojo::ScopedMessagePipeHandle present = Register(owning, "present");
  Flush(owning);
  mojo::Remote<Connector> flooding = Connect(flooder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    task_environment_.AdvanceClock(Broker::ConnectorImpl::kRoutineLogInterval);
    base::test::ScopedLogCapture log;
    std::vector<mojo::ScopedMessagePipeHandle> kept;
    for (int i = 0; i < kFlood; ++i) {
      c.once(flooding, kept);
      Flush(flooding);
    }
    constexpr size_t kBurst = Broker::ConnectorImpl::kRoutineLogBurst;
    for (const std::string& line : c.lines)
      EXPECT_EQ(log.CountContaining(line), kBurst) << line;
    // A second later one more comes, telling how many were held back.
    task_environment_.AdvanceClock(Broker::ConnectorImpl::kRoutineLogInterval);
    c.once(flooding, kept);
    Flush(flooding);
    EXPECT_TRUE(log.Contains(
        logging::LOGGING_INFO,
        c.lines[0] + " (" + std::to_string(kFlood - kBurst) +
            " more since the last line)"));
  }
}

}  // namespace
}  // namespace ondrel
