// The standalone broker as a process of its own, limited to the 1,024
// descriptors of the device's default, while clients do the worst its
// limits allow: it stays below its limit, keeps serving others, and what a
// client left goes when it goes.
//
// BROKER_PROGRAM in the environment runs another build of the broker (the
// release build, for measuring); the figures are printed.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "base/threading/platform_thread.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/test/child_process.h"
#include "external_mojo/test/test_util.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/platform/platform_handle.h"
#include "mojo/public/cpp/system/invitation.h"

namespace ondrel {
namespace {

using test::ChildProcess;
using test::RecordingService;

constexpr rlim_t kDescriptorLimit = 1024;

size_t DescriptorsOf(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* listing = opendir(dir.c_str());
  if (!listing) return 0;
  size_t count = 0;
  while (dirent* entry = readdir(listing)) count += entry->d_name[0] != '.';
  closedir(listing);
  return count;
}

class BrokerAtDescriptorLimitTest : public testing::Test {
 protected:
  BrokerAtDescriptorLimitTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().value() + "/broker";
    const char* program = getenv("BROKER_PROGRAM");
    // The broker inherits the limit from its start on.
    rlimit own;
    CHECK_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    const rlimit limit = {kDescriptorLimit, own.rlim_max};
    CHECK_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    broker_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        program ? program : MOJO_BROKER_PROGRAM,
        "--quillo-mojo-broker-path=" + path_});
    CHECK_EQ(setrlimit(RLIMIT_NOFILE, &own), 0);
    honest_ = test::ConnectTo(path_);
    // The broker listens (or the test fails here instead of waiting).
    std::vector<external_mojo::mojom::ServiceInfoPtr> listed;
    bool answered = false;
    honest_->ListServices(base::BindOnce(
        [](bool* answered, std::vector<external_mojo::mojom::ServiceInfoPtr>) {
          *answered = true;
        },
        &answered));
    test::RunUntil([&] { return answered || !broker_->IsRunning(); });
    CHECK(answered) << "the broker ended";
    baseline_ = DescriptorsOf(broker_->pid());
  }

  // The broker's pipe 0 for a connection of this process's own making.
  mojo::Remote<external_mojo::mojom::ExternalConnector> RawConnection() {
    mojo::IncomingInvitation invitation = mojo::IncomingInvitation::Accept(
        mojo::NamedPlatformChannel::ConnectToServer(path_));
    return mojo::Remote<external_mojo::mojom::ExternalConnector>(
        mojo::PendingRemote<external_mojo::mojom::ExternalConnector>(
            invitation.ExtractMessagePipe(uint64_t{0}), 0));
  }

  // The same, made while this process runs as |uid|: the broker takes
  // the connection for one of that user's (SO_PEERCRED names the
  // effective user).
  mojo::Remote<external_mojo::mojom::ExternalConnector> RawConnectionAs(
      uid_t uid) {
    CHECK_EQ(seteuid(uid), 0);
    mojo::Remote<external_mojo::mojom::ExternalConnector> root =
        RawConnection();
    CHECK_EQ(seteuid(0), 0);
    return root;
  }

  // Waits (real time) until the broker holds at most |most| descriptors;
  // returns how many it holds then, or after |timeout|.
  size_t WaitForDescriptorsAtMost(size_t most, base::TimeDelta timeout) {
    const base::TimeTicks deadline = base::TimeTicks::Now() + timeout;
    size_t now;
    while ((now = DescriptorsOf(broker_->pid())) > most &&
           base::TimeTicks::Now() < deadline) {
      base::RunLoop().RunUntilIdle();
      base::PlatformThread::Sleep(base::Milliseconds(20));
    }
    return now;
  }

  // An honest service registers and gets a bind made afterwards.
  void ExpectHonestRegisterAndBind(const std::string& name) {
    RecordingService service;
    honest_->RegisterService(name, &service);
    mojo::MessagePipe pipe;
    honest_->BindInterface(name, "iface", std::move(pipe.handle0), false);
    service.WaitForBinds(1);
  }

  // Whether a service registered over |connector| gets a bind made over
  // it within 5 s (the test goes on when the broker has run out of room).
  bool RegistersAndGetsABind(ExternalConnector* connector,
                             const std::string& name) {
    RecordingService service;
    connector->RegisterService(name, &service);
    mojo::MessagePipe pipe;
    connector->BindInterface(name, "iface", std::move(pipe.handle0), false);
    const base::TimeTicks deadline =
        base::TimeTicks::Now() + base::TimeDelta::FromSeconds(5);
    test::RunUntil([&] {
      return !service.binds.empty() || base::TimeTicks::Now() > deadline ||
             !broker_->IsRunning();
    });
    return service.binds.size() == 1;
  }

  void Report(const std::string& what, size_t value) {
    printf("%s: %zu\n", what.c_str(), value);
    RecordProperty(what, std::to_string(value));
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  std::string path_;
  std::unique_ptr<ChildProcess> broker_;
  std::unique_ptr<ExternalConnector> honest_;
  size_t baseline_ = 0;
};

TEST_F(BrokerAtDescriptorLimitTest, LoopedClonePairsGoWithTheirClient) {
  {
    mojo::Remote<external_mojo::mojom::ExternalConnector> root =
        RawConnection();
    // Both ends of each pipe go back to the broker as clones.
    for (int i = 0; i < 506; ++i) {
      mojo::MessagePipe pipe;
      root->Clone(mojo::PendingReceiver<external_mojo::mojom::ExternalConnector>(
          std::move(pipe.handle0)));
      root->Clone(mojo::PendingReceiver<external_mojo::mojom::ExternalConnector>(
          std::move(pipe.handle1)));
    }
    std::vector<external_mojo::mojom::ServiceInfoPtr> listed;
    base::RunLoop loop;
    root->ListServices(mojo::test::StoreAndRun<
                       std::vector<external_mojo::mojom::ServiceInfoPtr>>(
        &listed, loop.QuitClosure()));
    root.set_disconnect_handler(loop.QuitClosure());  // Fails, not hangs.
    loop.Run();
    ASSERT_TRUE(root.is_connected());
    // The refused ends are closed on the broker's pipe I/O thread, which
    // may still be at it when the answer comes.
    const size_t held = WaitForDescriptorsAtMost(
        baseline_ + ExternalMojoBroker::kMaxClientPipesPerConnection,
        base::TimeDelta::FromSeconds(3));
    Report("descriptors while 506 looped pairs were sent", held);
    EXPECT_LE(held,
              baseline_ + ExternalMojoBroker::kMaxClientPipesPerConnection);
  }
  // The client left.
  const size_t after =
      WaitForDescriptorsAtMost(baseline_, base::TimeDelta::FromSeconds(3));
  Report("descriptors 3 s after the client left, above the baseline",
         after > baseline_ ? after - baseline_ : 0);
  // Everything that came through its connection went with it.
  EXPECT_LE(after, baseline_);
  ExpectHonestRegisterAndBind("usb_dock");
  EXPECT_TRUE(broker_->IsRunning());
}

TEST_F(BrokerAtDescriptorLimitTest, SilentConnectionsAreCapped) {
  std::vector<mojo::PlatformChannelEndpoint> silent;
  for (int i = 0; i < 1030; ++i) {
    mojo::PlatformChannelEndpoint endpoint =
        mojo::NamedPlatformChannel::ConnectToServer(path_);
    if (endpoint.is_valid()) silent.push_back(std::move(endpoint));
    if (i % 50 == 0) base::PlatformThread::Sleep(base::Milliseconds(5));
  }
  base::PlatformThread::Sleep(base::Milliseconds(500));
  const size_t held = DescriptorsOf(broker_->pid());
  Report("descriptors while 1,030 connections never read", held);
  // Each connection holds its socket and a pidfd of its process.
  EXPECT_LE(held, baseline_ + 2 * ExternalMojoBroker::kMaxConnectionsPerUser);
  EXPECT_TRUE(broker_->IsRunning());
  silent.clear();
  EXPECT_LE(WaitForDescriptorsAtMost(baseline_, base::TimeDelta::FromSeconds(3)),
            baseline_);
  ExpectHonestRegisterAndBind("usb_dock");
}

TEST_F(BrokerAtDescriptorLimitTest, ClonesFullOfRegistrationsLeaveRoom) {
  std::unique_ptr<ExternalConnector> greedy = test::ConnectTo(path_);
  std::vector<std::unique_ptr<ExternalConnector>> clones;
  std::vector<mojo::ScopedMessagePipeHandle> ends;
  for (int c = 0; c < 4; ++c) {
    clones.push_back(greedy->Clone());
    for (int i = 0; i < 32; ++i) {
      mojo::PendingRemote<external_mojo::mojom::ExternalService> remote;
      ends.push_back(remote.InitWithNewPipeAndPassReceiver().PassPipe());
      clones.back()->RegisterService(
          "greedy" + std::to_string(c) + "_" + std::to_string(i),
          std::move(remote));
    }
    test::ListServices(clones.back().get());
  }
  const size_t registered = test::ListServices(honest_.get()).size();
  Report("registrations of the greedy client", registered);
  // Its user's share: the rest is room for other users. The honest client
  // here runs as the same user, so it finds room once the greedy one left.
  EXPECT_EQ(registered,
            PeerShare(ExternalMojoBroker::kMaxRegisteredServices));
  ends.clear();
  clones.clear();
  greedy.reset();
  ExpectHonestRegisterAndBind("usb_dock");
  EXPECT_TRUE(broker_->IsRunning());
}

TEST_F(BrokerAtDescriptorLimitTest, ClonesFullOfWaitingBindsLeaveRoom) {
  std::unique_ptr<ExternalConnector> greedy = test::ConnectTo(path_);
  std::vector<std::unique_ptr<ExternalConnector>> clones;
  std::vector<mojo::ScopedMessagePipeHandle> requesters;
  for (int c = 0; c < 2; ++c) {
    clones.push_back(greedy->Clone());
    for (int i = 0; i < 64; ++i) {
      mojo::MessagePipe pipe;
      clones.back()->BindInterface("absent" + std::to_string(i % 40), "iface",
                                   std::move(pipe.handle0), false);
      requesters.push_back(std::move(pipe.handle1));
    }
    test::ListServices(clones.back().get());
  }
  // Its user's share waits; the rest is room for other users. The honest
  // client here runs as the same user, so it finds room once the greedy
  // one left.
  size_t waiting = 0;
  for (const auto& end : requesters) waiting += !test::PeerHasClosed(end);
  EXPECT_EQ(waiting, PeerShare(ExternalMojoBroker::kMaxWaitingBinds));
  requesters.clear();
  clones.clear();
  greedy.reset();
  // An early bind, before its service registers.
  mojo::MessagePipe early;
  honest_->BindInterface("usb_dock", "early", std::move(early.handle0), false);
  test::ListServices(honest_.get());
  EXPECT_FALSE(test::PeerHasClosed(early.handle1));
  RecordingService service;
  std::unique_ptr<ExternalConnector> owner = test::ConnectTo(path_);
  owner->RegisterService("usb_dock", &service);
  service.WaitForBinds(1);
  EXPECT_EQ(service.binds, std::vector<std::string>{"early"});
}

TEST_F(BrokerAtDescriptorLimitTest, BusyServiceKeepsItsRegistrationInAFlood) {
  RecordingService victim;
  std::unique_ptr<ExternalConnector> owner = test::ConnectTo(path_);
  owner->RegisterService("victim", &victim);
  test::ListServices(owner.get());
  // Another client's 400 binds reach the broker while this thread, the
  // service's, is busy for 2 s.
  std::unique_ptr<ExternalConnector> flooder = test::ConnectTo(path_);
  std::vector<mojo::ScopedMessagePipeHandle> requesters;
  for (int i = 0; i < 400; ++i) {
    mojo::MessagePipe pipe;
    flooder->BindInterface("victim", "flood", std::move(pipe.handle0), false);
    requesters.push_back(std::move(pipe.handle1));
  }
  base::PlatformThread::Sleep(base::TimeDelta::FromSeconds(2));
  test::ListServices(flooder.get());
  // Busy no more: it still holds its name and gets a bind made now.
  mojo::MessagePipe later;
  honest_->BindInterface("victim", "later", std::move(later.handle0), false);
  test::RunUntil([&] {
    return !victim.binds.empty() && victim.binds.back() == "later";
  });
  Report("flood binds the busy service got", victim.binds.size() - 1);
  bool registered = false;
  for (const auto& info : test::ListServices(honest_.get())) {
    if (info->service_name == "victim")
      registered = info->disconnect_time.is_null();
  }
  EXPECT_TRUE(registered);
  EXPECT_TRUE(broker_->IsRunning());
}

// Four users other than root and the broker's own each open all the
// connections they may and leave them silent: three users' shares are
// taken, the fourth finds no room, and root still connects, registers and
// binds. All goes when they go.
TEST_F(BrokerAtDescriptorLimitTest, OtherUsersConnectionsLeaveRootRoom) {
  if (geteuid() != 0) GTEST_SKIP() << "plays other users: runs as root";
  ASSERT_EQ(chmod(temp_dir_.GetPath().value().c_str(), 0755), 0);
  std::vector<mojo::PlatformChannelEndpoint> silent;
  for (uid_t uid : {2001u, 2002u, 2003u, 2004u}) {
    ASSERT_EQ(seteuid(uid), 0);
    for (size_t i = 0; i < ExternalMojoBroker::kMaxConnectionsPerUser; ++i) {
      silent.push_back(mojo::NamedPlatformChannel::ConnectToServer(path_));
      base::PlatformThread::Sleep(base::Milliseconds(2));  // The backlog.
    }
    ASSERT_EQ(seteuid(0), 0);
  }
  for (const auto& endpoint : silent) ASSERT_TRUE(endpoint.is_valid());
  base::PlatformThread::Sleep(base::Milliseconds(500));
  // Each connection taken holds its pipe 0 and a pidfd of its process.
  const size_t held = DescriptorsOf(broker_->pid());
  Report("descriptors while four other users hold all they may connect",
         held - baseline_);
  EXPECT_EQ(held - baseline_,
            2 * UnprivilegedShare(ExternalMojoBroker::kMaxConnections));
  // Root connects, registers and binds.
  std::unique_ptr<ExternalConnector> root = test::ConnectTo(path_);
  EXPECT_TRUE(RegistersAndGetsABind(root.get(), "usb_dock"))
      << "root's bind was not delivered";
  silent.clear();
  root.reset();
  EXPECT_LE(WaitForDescriptorsAtMost(baseline_, base::TimeDelta::FromSeconds(3)),
            baseline_);
}

// What the tests that play other users say over their connectors.
using Connector = external_mojo::mojom::ExternalConnector;

// Waits until the broker has handled all that came before on |remote|
// (fails rather than hangs if it closes).
void Flush(mojo::Remote<Connector>& remote) {
  base::RunLoop loop;
  remote->ListServices(base::BindOnce(
      [](base::OnceClosure quit,
         std::vector<external_mojo::mojom::ServiceInfoPtr>) {
        std::move(quit).Run();
      },
      loop.QuitClosure()));
  remote.set_disconnect_handler(loop.QuitClosure());
  loop.Run();
  remote.set_disconnect_handler(base::OnceClosure());
}

// Binds "iface" of |name|; returns the end the service would get.
mojo::ScopedMessagePipeHandle BindOver(mojo::Remote<Connector>& over,
                                       const std::string& name) {
  mojo::MessagePipe pipe;
  over->BindInterface(name, "iface", std::move(pipe.handle0));
  return std::move(pipe.handle1);
}

void RegisterOver(
    mojo::Remote<Connector>& over, const std::string& name,
    mojo::PendingRemote<external_mojo::mojom::ExternalService> remote) {
  std::vector<external_mojo::mojom::ServiceRegistrationPtr> services;
  services.push_back(
      external_mojo::mojom::ServiceRegistration::New(name, std::move(remote)));
  over->RegisterServices(std::move(services));
}

// Three users other than root and the broker's own do at once the worst
// their shares allow: waiting binds for names they then register with
// services that read nothing, registrations standing by, binds waiting
// for names nobody registers. The broker stays below its limit, root
// still registers and binds, and all goes when they go.
TEST_F(BrokerAtDescriptorLimitTest, OtherUsersAtTheirWorstLeaveRoom) {
  if (geteuid() != 0) GTEST_SKIP() << "plays other users: runs as root";
  ASSERT_EQ(chmod(temp_dir_.GetPath().value().c_str(), 0755), 0);
  constexpr size_t kNames = 4;
  constexpr size_t kBindsPerName =
      PeerShare(ExternalMojoBroker::kMaxWaitingBindsPerService);
  constexpr size_t kRounds =
      PeerShare(ExternalMojoBroker::kMaxRegisteredServices) / kNames;
  struct User {
    mojo::Remote<Connector> root;
    std::vector<mojo::ScopedMessagePipeHandle> kept;
  };
  std::vector<User> users;
  for (uid_t uid : {2001u, 2002u, 2003u}) {
    User& user = users.emplace_back();
    user.root = RawConnectionAs(uid);
    ASSERT_TRUE(user.root.is_bound());
    const std::string prefix = "u" + std::to_string(uid) + "_";
    for (size_t round = 0; round < kRounds; ++round) {
      std::vector<mojo::ScopedMessagePipeHandle> requesters;
      for (size_t k = 0; k < kNames * kBindsPerName; ++k) {
        requesters.push_back(BindOver(
            user.root, prefix + std::to_string(round * kNames + k % kNames)));
      }
      Flush(user.root);
      for (size_t k = 0; k < kNames; ++k) {
        mojo::ScopedMessagePipeHandle end;
        RegisterOver(user.root, prefix + std::to_string(round * kNames + k),
                         test::RemoteOverFullSocket(&end));
        user.kept.push_back(std::move(end));
      }
      Flush(user.root);
    }
    // A registration standing by for each name, over the owner's pipe.
    for (size_t k = 0; k < kRounds * kNames; ++k) {
      mojo::PendingRemote<external_mojo::mojom::ExternalService> remote;
      user.kept.push_back(remote.InitWithNewPipeAndPassReceiver().PassPipe());
      RegisterOver(user.root, prefix + std::to_string(k),
                       std::move(remote));
    }
    for (size_t i = 0; i < PeerShare(ExternalMojoBroker::kMaxWaitingBinds); ++i)
      user.kept.push_back(BindOver(user.root, prefix + "absent" + std::to_string(i % 4)));
    Flush(user.root);
  }
  const size_t held = DescriptorsOf(broker_->pid());
  Report("descriptors while three other users did their worst", held);
  ASSERT_TRUE(broker_->IsRunning());
  EXPECT_LT(held, kDescriptorLimit);
  EXPECT_TRUE(RegistersAndGetsABind(honest_.get(), "usb_dock"))
      << "root's bind was not delivered";

  users.clear();
  EXPECT_LE(WaitForDescriptorsAtMost(baseline_ + 1,
                                     base::TimeDelta::FromSeconds(3)),
            baseline_ + 1)
      << "what the users left stays (usb_dock's registration aside)";
  EXPECT_TRUE(broker_->IsRunning());
}

// Four other users each fill their share of unsent binds first and then
// bind every service that still leaves none unsent (each passes the
// limits once): the worst the unsent limits allow, with registrations,
// registrations standing by and waiting binds at theirs too.
TEST_F(BrokerAtDescriptorLimitTest, UnsentBindsPassingTheLimitsOncePerServiceLeaveRoom) {
  if (geteuid() != 0) GTEST_SKIP() << "plays other users: runs as root";
  ASSERT_EQ(chmod(temp_dir_.GetPath().value().c_str(), 0755), 0);
  constexpr uid_t kUsers[] = {2001, 2002, 2003, 2004};
  constexpr size_t kServices =
      UnprivilegedShare(ExternalMojoBroker::kMaxRegisteredServices) /
      std::size(kUsers);
  struct User {
    mojo::Remote<Connector> root;
    std::vector<mojo::ScopedMessagePipeHandle> kept;
  };
  const auto name = [](uid_t uid, size_t k) {
    return "u" + std::to_string(uid) + "_" + std::to_string(k);
  };
  std::vector<User> users;
  for (uid_t uid : kUsers) {
    User& user = users.emplace_back();
    user.root = RawConnectionAs(uid);
    ASSERT_TRUE(user.root.is_bound());
    for (size_t k = 0; k < kServices; ++k) {
      mojo::ScopedMessagePipeHandle end;
      RegisterOver(user.root, name(uid, k),
                       test::RemoteOverFullSocket(&end));
      user.kept.push_back(std::move(end));
      mojo::PendingRemote<external_mojo::mojom::ExternalService> standby;
      user.kept.push_back(standby.InitWithNewPipeAndPassReceiver().PassPipe());
      RegisterOver(user.root, name(uid, k), std::move(standby));
    }
    for (size_t i = 0; i < PeerShare(ExternalMojoBroker::kMaxWaitingBinds); ++i)
      user.kept.push_back(BindOver(user.root, name(uid, 1000 + i % 4)));
    Flush(user.root);
  }
  // Each user's share into its first service, then one bind for every
  // service.
  for (User& user : users) {
    const uid_t uid = kUsers[&user - users.data()];
    for (size_t i = 0; i < PeerShare(ExternalMojoBroker::kMaxUnsentBinds); ++i)
      user.kept.push_back(BindOver(user.root, name(uid, 0)));
    Flush(user.root);
  }
  for (User& user : users) {
    for (uid_t owner : kUsers)
      for (size_t k = 0; k < kServices; ++k)
        user.kept.push_back(BindOver(user.root, name(owner, k)));
    Flush(user.root);
  }
  const size_t held = DescriptorsOf(broker_->pid());
  Report("descriptors while four other users passed the unsent limits", held);
  ASSERT_TRUE(broker_->IsRunning());
  EXPECT_LT(held, kDescriptorLimit);
  EXPECT_TRUE(RegistersAndGetsABind(honest_.get(), "usb_dock"))
      << "root's bind was not delivered";
  users.clear();
  EXPECT_LE(WaitForDescriptorsAtMost(baseline_ + 1,
                                     base::TimeDelta::FromSeconds(3)),
            baseline_ + 1);
}

}  // namespace
}  // namespace ondrel
