#include "base/posix/peer_credentials.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace
}  // namespace base
