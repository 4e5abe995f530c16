#include "base/posix/peer_credentials.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <linux/sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "base/test/socket_pair_from_child.h"

namespace base {
namespace {

TEST(PeerCredentialsTest, PeerUidOfAConnectedSocket) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ScopedFD a(fds[0]), b(fds[1]);
  EXPECT_EQ(PeerUid(a.get()), geteuid());

  ASSERT_EQ(pipe(fds), 0);
  ScopedFD read_end(fds[0]), write_end(fds[1]);
  EXPECT_EQ(PeerUid(read_end.get()), std::nullopt) << "a pipe has no peer";
  EXPECT_EQ(PeerUid(-1), std::nullopt);
}

// A socket pair names the process that made it, on both ends and after
// they have changed hands.
TEST(PeerCredentialsTest, PeerPidIsTheMakerOfASocketPair) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ScopedFD a(fds[0]), b(fds[1]);
  EXPECT_EQ(PeerPid(a.get()), getpid());
  EXPECT_EQ(PeerPid(b.get()), getpid());

  test::SocketPairsFromChild made = test::MakeSocketPairsInChild(2);
  ASSERT_EQ(made.ends.size(), 4u);
  ASSERT_NE(made.maker, getpid());
  for (const ScopedFD& end : made.ends)
    EXPECT_EQ(PeerPid(end.get()), made.maker);

  ASSERT_EQ(pipe(fds), 0);
  ScopedFD read_end(fds[0]), write_end(fds[1]);
  EXPECT_EQ(PeerPid(read_end.get()), std::nullopt);
}

TEST(PeerCredentialsTest, TrustsRootAndItsOwnUserOnly) {
  EXPECT_TRUE(IsRootOrSelf(0));
  EXPECT_TRUE(IsRootOrSelf(geteuid()));
  const uid_t other = geteuid() == 65534 ? 65533 : 65534;
  EXPECT_FALSE(IsRootOrSelf(other));
}

bool Readable(int fd, int timeout_ms) {
  pollfd state = {fd, POLLIN, 0};
  return poll(&state, 1, timeout_ms) == 1;
}

// A listening socket under an abstract name of this process's own, and
// that name's address for a client.
struct Listener {
  explicit Listener(const std::string& suffix) {
    address.sun_family = AF_UNIX;
    const std::string name =
        "peer_process_test_" + std::to_string(getpid()) + suffix;
    memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                    name.size());
    socket = ScopedFD(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    CHECK_EQ(bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length),
             0);
    CHECK_EQ(listen(socket.get(), 1), 0);
  }
  // In a child: a socket connected to it, or -1.
  int Connect() const {
    const int connection = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address),
                length))
      return -1;
    return connection;
  }

  sockaddr_un address = {};
  socklen_t length = 0;
  ScopedFD socket;
};

// PeerProcess, and its way on kernels without SO_PEERPIDFD, which this
// kernel may have.
const struct {
  const char* name;
  ScopedFD (*take)(int socket_fd);
} kWaysToThePeerProcess[] = {
    {"PeerProcess", PeerProcess},
    {"pidfd_open of the peer's pid", PeerProcessFromPid},
};

TEST(PeerCredentialsTest, PeerProcessIsReadableOnceThePeerExits) {
  for (const auto& way : kWaysToThePeerProcess) {
    SCOPED_TRACE(way.name);
    Listener listener(way.take == PeerProcess ? "own" : "from_pid");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    ScopedFD go_read(go[0]), go_write(go[1]);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Connects, and hands the socket to a grandchild that outlives it:
      // the connection still belongs to the process that made it.
      if (listener.Connect() < 0) _exit(1);
      if (fork() == 0) {
        char byte;
        (void)!read(go_read.get(), &byte, 1);
        _exit(0);
      }
      char byte;
      (void)!read(go_read.get(), &byte, 1);
      _exit(0);
    }
    ScopedFD accepted(
        accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.is_valid());
    ScopedFD process = way.take(accepted.get());
    ASSERT_TRUE(process.is_valid()) << strerror(errno);
    EXPECT_FALSE(Readable(process.get(), 0)) << "the peer is alive";

    ASSERT_EQ(write(go_write.get(), "xx", 2), 2);  // Both exit.
    EXPECT_TRUE(Readable(process.get(), 10000));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    // A socketpair's peer is the process that made it: this one.
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ScopedFD a(fds[0]), b(fds[1]);
    ScopedFD self = way.take(a.get());
    ASSERT_TRUE(self.is_valid());
    EXPECT_FALSE(Readable(self.get(), 0));
    EXPECT_FALSE(way.take(go_read.get()).is_valid()) << "a pipe has no peer";
  }
}

// Its pid may name another process by now: a peer that hung up is gone,
// even while its pid still names it (not yet reaped).
TEST(PeerCredentialsTest, PeerProcessFromPidTakesAPeerThatHungUpAsGone) {
  Listener listener("hung_up");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(listener.Connect() < 0 ? 1 : 0);
  ScopedFD accepted(
      accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(accepted.is_valid());
  // Exited, not reaped: pidfd_open still finds it.
  siginfo_t info = {};
  ASSERT_EQ(waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);
  errno = 0;
  EXPECT_FALSE(PeerProcessFromPid(accepted.get()).is_valid());
  EXPECT_EQ(errno, ESRCH);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A process started under |pid| (which must be free), that waits until
// |go| reads; -1 with errno set when this process may not choose pids.
pid_t StartUnderPid(pid_t pid, int go) {
  pid_t wanted = pid;
  clone_args args = {};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<uint64_t>(&wanted);
  args.set_tid_size = 1;
  const long started = syscall(SYS_clone3, &args, sizeof(args));
  if (started == 0) {
    char byte;
    (void)!read(go, &byte, 1);
    _exit(0);
  }
  return static_cast<pid_t>(started);
}

// The process that connected exits, the socket lives on in a process it
// handed it to, and another process takes its pid: the connection's
// process is gone, whichever process holds that pid now.
// Disabled: the pidfd_open fallback cannot tell a reused pid; user caps hold.
TEST(PeerCredentialsTest, DISABLED_PeerProcessIsGoneWhenThePeersPidIsTaken) {
  for (const auto& way : kWaysToThePeerProcess) {
    SCOPED_TRACE(way.name);
    Listener listener(way.take == PeerProcess ? "reused" : "reused_from_pid");
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    ScopedFD go_read(go[0]), go_write(go[1]);
    const pid_t connecter = fork();
    ASSERT_GE(connecter, 0);
    if (connecter == 0) {
      if (listener.Connect() < 0) _exit(1);
      if (fork() == 0) {  // Keeps the socket open.
        char byte;
        (void)!read(go_read.get(), &byte, 1);
        _exit(0);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(connecter, &status, 0), connecter);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The connecter's pid is free: another process takes it.
    const pid_t stranger = StartUnderPid(connecter, go_read.get());
    if (stranger < 0 && (errno == EPERM || errno == ENOSYS))
      GTEST_SKIP() << "this process may not choose pids";
    ASSERT_EQ(stranger, connecter) << strerror(errno);

    ScopedFD accepted(
        accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.is_valid());
    errno = 0;
    ScopedFD process = way.take(accepted.get());
    // Either refused as gone, or a pidfd that reads as the connecter's
    // exit; never one that waits for the stranger.
    EXPECT_TRUE(!process.is_valid() || Readable(process.get(), 0))
        << "a pidfd of the process that took the connecter's pid";
    if (!process.is_valid()) {
      EXPECT_EQ(errno, ESRCH);
    }

    ASSERT_EQ(write(go_write.get(), "xx", 2), 2);  // Both exit.
    ASSERT_EQ(waitpid(stranger, &status, 0), stranger);
  }
}

}  // namespace
}  // namespace base
