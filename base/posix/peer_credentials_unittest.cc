#include "base/posix/peer_credentials.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "base/files/scoped_file.h"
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

TEST(PeerCredentialsTest, PeerProcessIsReadableOnceThePeerExits) {
  // A listener under an abstract name of this process's own.
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string name = "peer_process_test_" + std::to_string(getpid());
  memcpy(address.sun_path + 1, name.data(), name.size());
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ScopedFD listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length),
            0);
  ASSERT_EQ(listen(listener.get(), 1), 0);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  ScopedFD go_read(go[0]), go_write(go[1]);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Connects, and hands the socket to a grandchild that outlives it:
    // the connection still belongs to the process that made it.
    const int connection = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), length))
      _exit(1);
    if (fork() == 0) {
      char byte;
      (void)!read(go_read.get(), &byte, 1);
      _exit(0);
    }
    char byte;
    (void)!read(go_read.get(), &byte, 1);
    _exit(0);
  }
  ScopedFD accepted(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(accepted.is_valid());
  ScopedFD process = PeerProcess(accepted.get());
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
  ScopedFD self = PeerProcess(a.get());
  ASSERT_TRUE(self.is_valid());
  EXPECT_FALSE(Readable(self.get(), 0));
  EXPECT_FALSE(PeerProcess(go_read.get()).is_valid()) << "a pipe has no peer";
}

}  // namespace
}  // namespace base
