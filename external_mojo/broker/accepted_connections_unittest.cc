// The broker's connections accepted from other processes: each lives no
// longer than the process that made it, the connections of one user
// together take at most a user's share of what all share, and users other
// than root and the broker's own together leave the last share.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/functional/callback_helpers.h"
#include "base/posix/peer_credentials.h"
#include "base/run_loop.h"
#include "base/task/sequenced_task_runner.h"
#include "base/test/open_descriptors.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "external_mojo/broker/connector_impl.h"
#include "external_mojo/public/mojom/connector.mojom.h"
#include "external_mojo/test/raw_message.h"
#include "external_mojo/test/test_util.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/test/message_capture.h"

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
                                   const std::string& service,
                                   const std::string& interface = "iface") {
  mojo::MessagePipe pipe;
  over->BindInterface(service, interface, std::move(pipe.handle0));
  return std::move(pipe.handle1);
}

// Registers a bare service whose socket is full already (see
// test::RemoteOverFullSocket); returns its end, which nothing reads.
mojo::ScopedMessagePipeHandle RegisterFull(mojo::Remote<Connector>& over,
                                           const std::string& name) {
  mojo::ScopedMessagePipeHandle end;
  std::vector<external_mojo::mojom::ServiceRegistrationPtr> services;
  services.push_back(external_mojo::mojom::ServiceRegistration::New(
      name, test::RemoteOverFullSocket(&end)));
  over->RegisterServices(std::move(services));
  return end;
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

  // A socket connection of |process| as the broker accepts it: unbound
  // when the broker refuses it.
  mojo::Remote<Connector> Accept(Process& process) {
    if (!connector_->MayAccept(process.uid))
      return mojo::Remote<Connector>();
    return Connect(process);
  }

  // A direct pipe of the broker's own process.
  mojo::Remote<Connector> ConnectDirect() {
    mojo::Remote<Connector> direct;
    connector_->AddReceiver(direct.BindNewPipeAndPassReceiver());
    return direct;
  }

  // The far end of a client pipe that reads nothing: of a socket
  // connection of |process|, or a direct pipe when there is none.
  mojo::ScopedMessagePipeHandle ConnectSilent(Process* process) {
    mojo::MessagePipe pipe;
    mojo::PendingReceiver<Connector> receiver(std::move(pipe.handle1));
    if (process) {
      connector_->AddAcceptedConnection(
          process->uid, base::ScopedFD(dup(process->exited.get())),
          std::move(receiver));
    } else {
      connector_->AddReceiver(std::move(receiver));
    }
    return std::move(pipe.handle0);
  }

  // Asks ListServices over |silent| until some |bytes| more of replies wait
  // unread in the broker, or until the broker closes a client.
  void LeaveRepliesUnread(const mojo::ScopedMessagePipeHandle& silent,
                          size_t bytes) {
    const size_t clients = connector_->connection_count();
    const size_t before = connector_->UnsentReplyBytes();
    // A reply lands in the pipe's socket or, once that is full, waits in
    // the broker.
    const auto replied = [&] {
      return connector_->UnsentReplyBytes() + test::UnreadBytes(silent);
    };
    while (connector_->UnsentReplyBytes() < before + bytes &&
           connector_->connection_count() == clients) {
      mojo::test::CapturingSender sender;
      external_mojo::mojom::ExternalConnectorProxy proxy(&sender);
      proxy.ListServices(base::DoNothing());
      const size_t replied_before = replied();
      silent.endpoint()->Send(sender.sent[0].TakeRaw());
      test::RunUntil([&] {
        return replied() != replied_before || test::PeerHasClosed(silent);
      });
    }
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
      {"registrations that come and go",
       [](mojo::Remote<Connector>& over,
          std::vector<mojo::ScopedMessagePipeHandle>& kept) {
         Register(over, "churn");  // Its end closes: the service goes.
       },
       {"Register service churn", "churn disconnected"}},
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

// Four users other than root and the broker's own each take all they may
// of a limit that all share: the last share stays for the broker's own
// direct pipes, root and the broker's user, and a fourth user of those
// finds no room, nor does a fifth.
TEST_F(AcceptedConnectionsTest, OtherUsersLeaveTheLastShareToTheBrokersOwn) {
  constexpr uid_t kUsers[] = {2001, 2002, 2003, 2004};
  constexpr uid_t kFifth = 2005;
  for (uid_t uid : {2001u, 2002u, 2003u, 2004u, 2005u})
    ASSERT_FALSE(base::IsRootOrSelf(uid)) << "the test runs as " << uid;
  // A user's process and everything it keeps open.
  struct User {
    explicit User(uid_t uid) : process(uid) {}
    Process process;
    std::vector<mojo::Remote<Connector>> pipes;
    std::vector<mojo::ScopedMessagePipeHandle> left;
  };
  // Binds "busy", which reads nothing, until one is refused.
  const auto flood_busy = [this](User& user) {
    for (int sent = 0; sent < 3000; sent += 20) {
      for (int i = 0; i < 20; ++i) {
        user.left.push_back(Bind(user.pipes.back(), "busy",
                                 "iface" + std::to_string(user.process.uid)));
      }
      Flush(user.pipes.back());
      task_environment_.RunUntilIdle();
      if (test::PeerHasClosed(user.left.back())) return;
    }
  };
  // Leaves |n| of what |one| leaves over one connection of the user.
  const auto over_one_connection = [this](size_t n, auto one) {
    return [this, n, one](User& user) {
      mojo::Remote<Connector>& over =
          user.pipes.emplace_back(Accept(user.process));
      for (size_t i = 0; i < n; ++i)
        user.left.push_back(one(over, std::to_string(user.process.uid), i));
      Flush(over);
    };
  };
  const struct {
    const char* name;
    // What a user does to take its share, as far as it is let.
    std::function<void(User&)> fill;
    std::function<size_t()> count;
    size_t limit;
    // The fifth user's refusal.
    std::string refusal;
  } cases[] = {
      {"connections",
       [this](User& user) {
         for (size_t i = 0; i < Broker::kMaxConnectionsPerUser; ++i) {
           mojo::Remote<Connector> root = Accept(user.process);
           if (root) user.pipes.push_back(std::move(root));
         }
       },
       [this] { return connector_->connection_count(); },
       Broker::kMaxConnections,
       "Refused a connection from user 2005: 48 connections of unprivileged "
       "users are open"},
      {"client pipes",
       [this](User& user) {
         for (int c = 0; c < 2; ++c) {
           mojo::Remote<Connector> root = Accept(user.process);
           if (!root) return;
           for (size_t i = 1; i < Broker::kMaxClientPipesPerConnection; ++i) {
             mojo::Remote<Connector> clone;
             root->Clone(clone.BindNewPipeAndPassReceiver());
             user.pipes.push_back(std::move(clone));
           }
           Flush(root);
           user.pipes.push_back(std::move(root));
         }
       },
       [this] { return connector_->client_pipe_count(); },
       Broker::kMaxClientPipes,
       "Refused a connection from user 2005: connections of unprivileged "
       "users hold 96 pipes"},
      {"registrations",
       over_one_connection(
           PeerShare(Broker::kMaxRegisteredServices),
           [](mojo::Remote<Connector>& over, const std::string& uid, size_t i) {
             return Register(over, "u" + uid + "_" + std::to_string(i));
           }),
       [this] { return connector_->registered_count(); },
       Broker::kMaxRegisteredServices,
       "Refused a registration of u2005_0: 96 services of unprivileged users "
       "are registered"},
      {"binds waiting for one service",
       over_one_connection(
           PeerShare(Broker::kMaxWaitingBindsPerService),
           [](mojo::Remote<Connector>& over, const std::string& uid, size_t) {
             return Bind(over, "usb_dock", "iface" + uid);
           }),
       [this] { return connector_->waiting_bind_count(); },
       Broker::kMaxWaitingBindsPerService,
       "Refused a bind for usb_dock:iface2005: too many binds of unprivileged "
       "users wait for that service"},
      {"binds waiting for any service",
       over_one_connection(
           PeerShare(Broker::kMaxWaitingBinds),
           [](mojo::Remote<Connector>& over, const std::string& uid, size_t i) {
             return Bind(over, "absent" + uid + "_" + std::to_string(i % 4));
           }),
       [this] { return connector_->waiting_bind_count(); },
       Broker::kMaxWaitingBinds,
       "Refused a bind for absent2005_0:iface: too many binds of unprivileged "
       "users wait for services"},
      {"binds unsent to a service that does not read",
       [&](User& user) {
         user.pipes.push_back(Accept(user.process));
         flood_busy(user);
       },
       [this] { return connector_->UnsentBindCount(); },
       Broker::kMaxUnsentBinds,
       "Refused a bind for busy:iface2005: 96 binds of unprivileged users "
       "wait unsent for services that do not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    connector_ = std::make_unique<Broker::ConnectorImpl>();
    base::test::ScopedLogCapture log;
    // The daemon's own service that reads nothing ("busy").
    mojo::Remote<Connector> owner = ConnectDirect();
    mojo::ScopedMessagePipeHandle busy = Register(owner, "busy");
    Flush(owner);
    const size_t before = c.count();
    std::vector<std::unique_ptr<User>> users;
    for (uid_t uid : kUsers) {
      users.push_back(std::make_unique<User>(uid));
      c.fill(*users.back());
    }
    task_environment_.RunUntilIdle();
    // Three users' shares; the fourth user found no room.
    EXPECT_EQ(c.count() - before, UnprivilegedShare(c.limit));

    // (b) Root and the broker's user may still connect.
    EXPECT_TRUE(connector_->MayAccept(0));
    EXPECT_TRUE(connector_->MayAccept(geteuid()));

    // (d) A fifth user is refused, and told as ever.
    task_environment_.AdvanceClock(Broker::ConnectorImpl::kRefusalLogInterval);
    User fifth(kFifth);
    c.fill(fifth);
    task_environment_.RunUntilIdle();
    EXPECT_EQ(log.CountContaining(c.refusal), 1u) << c.refusal;

    // (c) A root socket peer binds and registers.
    Process root_process(0);
    mojo::Remote<Connector> root = Accept(root_process);
    EXPECT_TRUE(root.is_bound()) << "root's connection was refused";
    std::vector<mojo::ScopedMessagePipeHandle> kept;
    if (root) {
      kept.push_back(Bind(root, "usb_dock", "root"));
      kept.push_back(Bind(root, "busy", "root"));
      kept.push_back(Register(root, "root_service"));
      Flush(root);
    }

    // (a) A direct pipe binds, registers usb_dock and gets the binds that
    // waited for it.
    mojo::Remote<Connector> direct = ConnectDirect();
    kept.push_back(Bind(direct, "usb_dock", "direct"));
    kept.push_back(Bind(direct, "busy", "direct"));
    test::RecordingService usb_dock;
    mojo::Receiver<external_mojo::mojom::ExternalService> receiver(
        &usb_dock, mojo::PendingReceiver<external_mojo::mojom::ExternalService>(
                       Register(direct, "usb_dock")));
    Flush(direct);
    task_environment_.RunUntilIdle();
    for (const auto& end : kept) EXPECT_FALSE(test::PeerHasClosed(end));
    EXPECT_TRUE(receiver.is_bound());
    for (const std::string interface : {"root", "direct"})
      EXPECT_EQ(std::ranges::count(usb_dock.binds, interface), 1) << interface;

    for (auto& user : users) user->process.Exit();
    fifth.process.Exit();
    root_process.Exit();
    task_environment_.RunUntilIdle();
  }
}

// Replies left unread: users other than root and the broker's own take
// three quarters of the budget of all together, beyond which the
// connection of theirs holding the most is closed; the broker's own
// direct pipes and root keep the last quarter.
TEST_F(AcceptedConnectionsTest, RepliesOtherUsersLeaveUnreadLeaveTheLastShare) {
  base::test::ScopedLogCapture log;
  // Replies of some 16 KB: 60 services with long names, registered over
  // two direct pipes (one registers 32 at most).
  mojo::Remote<Connector> owners[] = {ConnectDirect(), ConnectDirect()};
  std::vector<mojo::ScopedMessagePipeHandle> services;
  for (int i = 0; i < 60; ++i) {
    services.push_back(Register(
        owners[i % 2], std::string(250, 'a' + i % 26) + std::to_string(i)));
  }
  for (auto& owner : owners) Flush(owner);
  ASSERT_EQ(connector_->registered_count(), 60u);
  // Each user's connections together stay below the user's own bound
  // (a reply more than asked for each), and each holds less than the
  // broker's own leave below.
  constexpr size_t kConnections = 4;
  constexpr size_t kEach = 230 * 1024;
  static_assert(kConnections * (kEach + 20 * 1024) <
                Broker::kMaxUnsentReplyBytes);
  std::vector<std::unique_ptr<Process>> users;
  std::vector<mojo::ScopedMessagePipeHandle> silent;
  for (uid_t uid : {2001u, 2002u, 2003u, 2004u}) {
    users.push_back(std::make_unique<Process>(uid));
    for (size_t c = 0; c < kConnections; ++c) {
      silent.push_back(ConnectSilent(users.back().get()));
      LeaveRepliesUnread(silent.back(), kEach);
    }
  }
  // The fourth user's replies pushed theirs beyond three quarters.
  EXPECT_EQ(log.CountContaining("bytes of replies unread (at most 3145728 for "
                                "unprivileged users, "),
            1u);
  EXPECT_LE(connector_->UnsentReplyBytes(),
            UnprivilegedShare(Broker::kMaxUnsentReplyBytesInAll));

  // The broker's own direct pipe and root leave more than any connection
  // of theirs: nothing is closed.
  task_environment_.AdvanceClock(Broker::ConnectorImpl::kRefusalLogInterval);
  Process root_process(0);
  mojo::ScopedMessagePipeHandle root = ConnectSilent(&root_process);
  LeaveRepliesUnread(root, 300 * 1024);
  mojo::ScopedMessagePipeHandle direct = ConnectSilent(nullptr);
  LeaveRepliesUnread(direct, 600 * 1024);
  task_environment_.RunUntilIdle();
  EXPECT_FALSE(test::PeerHasClosed(root));
  EXPECT_FALSE(test::PeerHasClosed(direct));
  EXPECT_EQ(log.CountContaining("Closed a client"), 1u);

  for (auto& user : users) user->Exit();
  root_process.Exit();
  task_environment_.RunUntilIdle();
}

// Binds a user left unsent to a service that reads nothing (the
// daemon's own, busy) go with the user: they hold descriptors and count
// against unprivileged users' share, for a requester that is not there.
TEST_F(AcceptedConnectionsTest, BindsLeftUnsentGoWithTheirUser) {
  mojo::Remote<Connector> owner = ConnectDirect();
  mojo::ScopedMessagePipeHandle busy = Register(owner, "busy");
  Flush(owner);
  const size_t before = connector_->UnsentBindCount();
  {
    Process leaving(2001);
    mojo::Remote<Connector> root = Accept(leaving);
    std::vector<mojo::ScopedMessagePipeHandle> requesters;
    // Until one is refused: its share waits unsent.
    while (requesters.empty() || !test::PeerHasClosed(requesters.back())) {
      for (int i = 0; i < 20; ++i) requesters.push_back(Bind(root, "busy"));
      Flush(root);
      task_environment_.RunUntilIdle();
    }
    ASSERT_GE(connector_->UnsentBindCount(),
              before + PeerShare(Broker::kMaxUnsentBinds));
    leaving.Exit();
  }
  task_environment_.RunUntilIdle();
  ASSERT_EQ(connector_->connection_count(), 1u);  // The owner's.
  EXPECT_EQ(connector_->UnsentBindCount(), before);
  // Its user, back, binds again.
  Process back(2001);
  mojo::Remote<Connector> root = Accept(back);
  mojo::ScopedMessagePipeHandle again = Bind(root, "busy");
  Flush(root);
  task_environment_.RunUntilIdle();
  EXPECT_FALSE(test::PeerHasClosed(again));
  back.Exit();
  task_environment_.RunUntilIdle();
}

// A service of another user's that stops reading (its socket full) holds
// the binds the daemon's own direct pipe made for it: they count against
// that pipe's share of unsent binds, but services that read still get
// the pipe's binds.
TEST_F(AcceptedConnectionsTest, AServiceThatStopsReadingDoesNotCutOffItsClients) {
  Process owner(2001);
  mojo::Remote<Connector> owning = Accept(owner);
  mojo::ScopedMessagePipeHandle stalled = RegisterFull(owning, "app");
  Flush(owning);
  mojo::Remote<Connector> reader_pipe = ConnectDirect();
  test::RecordingService usb_dock;
  mojo::Receiver<external_mojo::mojom::ExternalService> receiver(
      &usb_dock, mojo::PendingReceiver<external_mojo::mojom::ExternalService>(
                     Register(reader_pipe, "usb_dock")));
  Flush(reader_pipe);

  mojo::Remote<Connector> daemon = ConnectDirect();
  std::vector<mojo::ScopedMessagePipeHandle> kept;
  for (size_t i = 0; i < PeerShare(Broker::kMaxUnsentBinds); ++i)
    kept.push_back(Bind(daemon, "app"));
  Flush(daemon);
  ASSERT_GE(connector_->UnsentBindCount(), PeerShare(Broker::kMaxUnsentBinds));
  kept.push_back(Bind(daemon, "usb_dock", "wanted"));
  Flush(daemon);
  task_environment_.RunUntilIdle();
  EXPECT_FALSE(test::PeerHasClosed(kept.back()));
  EXPECT_EQ(std::ranges::count(usb_dock.binds, "wanted"), 1);
  owner.Exit();
  task_environment_.RunUntilIdle();
}

// Binds that waited for a service are handed to it when it registers, and
// are charged to their requester while they wait unsent there as any
// other: a user that leaves its share of waiting binds for names it then
// registers with services that do not read, again and again, keeps to
// its share of unsent binds.
TEST_F(AcceptedConnectionsTest, BindsThatWaitedKeepToTheUnsentShares) {
  constexpr size_t kNames = 4;  // Of a user's 8 waiting binds each.
  constexpr size_t kRounds =
      PeerShare(Broker::kMaxRegisteredServices) / kNames;
  Process greedy(2001);
  ASSERT_FALSE(base::IsRootOrSelf(greedy.uid));
  mojo::Remote<Connector> root = Accept(greedy);
  const auto name = [](size_t round, size_t k) {
    return "late" + std::to_string(round) + "_" + std::to_string(k);
  };
  std::vector<mojo::ScopedMessagePipeHandle> left;
  for (size_t round = 0; round < kRounds; ++round) {
    for (size_t k = 0; k < kNames; ++k) {
      for (size_t i = 0; i < PeerShare(Broker::kMaxWaitingBindsPerService);
           ++i)
        left.push_back(Bind(root, name(round, k)));
    }
    Flush(root);
    for (size_t k = 0; k < kNames; ++k)
      left.push_back(RegisterFull(root, name(round, k)));
    Flush(root);
  }
  task_environment_.RunUntilIdle();
  ASSERT_EQ(connector_->registered_count(),
            PeerShare(Broker::kMaxRegisteredServices));
  // The user's share of unsent binds, passed by one bind per service of
  // its at most (see kMaxUnsentBinds); the rest of all unsent binds and
  // of unprivileged users' stays for others.
  EXPECT_LE(connector_->UnsentBindCount(),
            PeerShare(Broker::kMaxUnsentBinds) +
                connector_->registered_count());
  EXPECT_LE(connector_->UnsentBindCount(),
            UnprivilegedShare(Broker::kMaxUnsentBinds));
  greedy.Exit();
  task_environment_.RunUntilIdle();
  EXPECT_EQ(connector_->UnsentBindCount(), 0u);
}

// Two connections of one user leave binds unsent, interleaved, for a
// service that does not read, filling the user's share; one ends: only its
// binds are closed, and the share then holds the other's alone (room for
// as many again, and no more).
TEST_F(AcceptedConnectionsTest, AConnectionThatEndsTakesOnlyItsUnsentBinds) {
  mojo::Remote<Connector> owner = ConnectDirect();
  mojo::ScopedMessagePipeHandle busy = RegisterFull(owner, "busy");
  Flush(owner);
  Process first(2001), second(2001);
  mojo::Remote<Connector> leaving = Accept(first);
  mojo::Remote<Connector> staying = Accept(second);
  constexpr size_t kEach = PeerShare(Broker::kMaxUnsentBinds) / 2;
  std::vector<mojo::ScopedMessagePipeHandle> left, kept;
  for (size_t i = 0; i < kEach; ++i) {
    left.push_back(Bind(leaving, "busy"));
    Flush(leaving);
    kept.push_back(Bind(staying, "busy"));
    Flush(staying);
  }
  task_environment_.RunUntilIdle();
  ASSERT_EQ(connector_->UnsentBindCount(), 2 * kEach);
  const auto refused = [&] {
    mojo::ScopedMessagePipeHandle over = Bind(staying, "busy");
    Flush(staying);
    task_environment_.RunUntilIdle();
    return test::PeerHasClosed(over);
  };
  EXPECT_TRUE(refused());

  first.Exit();
  task_environment_.RunUntilIdle();
  EXPECT_EQ(connector_->UnsentBindCount(), kEach);
  for (const auto& end : left) EXPECT_TRUE(test::PeerHasClosed(end));
  for (const auto& end : kept) EXPECT_FALSE(test::PeerHasClosed(end));
  for (size_t i = 0; i < kEach; ++i) kept.push_back(Bind(staying, "busy"));
  Flush(staying);
  task_environment_.RunUntilIdle();
  for (const auto& end : kept) EXPECT_FALSE(test::PeerHasClosed(end));
  EXPECT_TRUE(refused());

  second.Exit();
  task_environment_.RunUntilIdle();
  EXPECT_EQ(connector_->UnsentBindCount(), 0u);
}

}  // namespace
}  // namespace ondrel
