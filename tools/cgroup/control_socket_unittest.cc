/*
 * Tests the control socket from the client's side and CreateControlSocket on its own. Ask
 * connects, sends one request and hands over to ReadAnswer, which alternates between running the
 * daemon's pending tasks and a non-blocking read, because both sides share the test's thread.
 * Their result tells three outcomes apart: text is an answer, an empty string is a connection
 * closed without one, and nullopt is a failure or a connection still open. The path tests put
 * different entries at the socket path and look at what is left afterwards.
 */
#include "tools/cgroup/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/test/scoped_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/cgroup/cgroup.h"
#include "tools/cgroup/test/reporter_test_base.h"

namespace ondrel::cgroupstats {
namespace {

class ControlSocketTest : public ReporterTestBase {
 protected:
  // Everything the daemon writes until it closes the connection; nothing
  // when it keeps it open while the daemon is idle.
  std::optional<std::string> ReadAnswer(int fd) {
    std::string answer;
    char buffer[4096];
    // Bounded, so that a daemon that never closes makes the test fail instead of hang.
    for (int turn = 0; turn < 1000; ++turn) {
      // The daemon answers on this very thread, so its tasks must run between the reads; a
      // blocking recv would leave it no chance to write.
      env_.RunUntilIdle();
      ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
      // End of stream: the daemon has closed, and what was gathered is the full answer, possibly
      // empty.
      if (n == 0) return answer;
      if (n > 0)
        answer.append(buffer, static_cast<size_t>(n));
      else if (errno != EAGAIN)
        return std::nullopt;
      else if (env_.MainThreadIsIdle() && turn > 10)
        return std::nullopt;
    }
    return std::nullopt;
  }

  // Sends |request| as it stands, with no terminator added, so the daemon sees exactly these
  // bytes. An empty request would send nothing and leave the daemon waiting.
  std::optional<std::string> Ask(const std::string& request) {
    base::ScopedFD fd = ConnectToControlSocket(tree_.socket_path());
    if (!fd.is_valid()) return std::nullopt;
    EXPECT_EQ(send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    return ReadAnswer(fd.get());
  }
};

// With no statistics gathered yet, a dump is a single newline, which differs from the empty string
// of a refused command. The length 13 covers the 8 letters, the null byte and the 4 of "junk";
// without it the string would stop at the null. The last case is 8 + 4088 = 4096 bytes, which
// fills the daemon's read buffer and leaves no null in it.
TEST_F(ControlSocketTest, Commands) {
  Start();
  const struct {
    std::string request;
    std::string answer;
  } cases[] = {
      {"dump-all", "\n"}, {std::string("dump-all\0junk", 13), "\n"},
      {"dump-all\n", ""}, {"dump", ""},
      {"", ""},           {"dump-all" + std::string(4096 - 8, 'x'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 20));
    if (c.request.empty()) {
      // A client that connects and closes at once.
      base::ScopedFD fd = ConnectToControlSocket(tree_.socket_path());
      ASSERT_TRUE(fd.is_valid());
      // Only the sending side is shut: the daemon reads end of stream, while this end can still
      // see it close the connection.
      shutdown(fd.get(), SHUT_WR);
      EXPECT_EQ(ReadAnswer(fd.get()), c.answer);
      continue;
    }
    EXPECT_EQ(Ask(c.request), c.answer);
  }
}

TEST_F(ControlSocketTest, AnswerHoldsTheStatistics) {
  tree_.SetCounter(tree_.cpuacct(), "cpuacct.usage", 0);
  Start();
  // A minute of mock time, in which the reporter can gather something to dump.
  env_.FastForwardBy(base::Seconds(60));
  EXPECT_EQ(Ask("dump-all"), reporter_->DumpAllStats());
  // Makes sure that the comparison above was not one between two empty dumps.
  EXPECT_NE(reporter_->DumpAllStats(), "\n");
}

// The first read gives nullopt because the daemon is idle and the connection open. After the limit
// of 2 seconds plus one more the same read gives an empty string, which means closed without an
// answer. The last request shows that the silent client no longer holds up the others.
TEST_F(ControlSocketTest, SilentClientIsCutOffAndTheNextOneServed) {
  Start();
  base::ScopedFD silent = ConnectToControlSocket(tree_.socket_path());
  ASSERT_TRUE(silent.is_valid());
  EXPECT_EQ(ReadAnswer(silent.get()), std::nullopt);  // Still open.
  // The one-second cycle goes on meanwhile.
  env_.FastForwardBy(kControlClientTimeLimit + base::Seconds(1));
  EXPECT_EQ(ReadAnswer(silent.get()), "");
  EXPECT_EQ(Ask("dump-all"), "\n");
}

// A socket bound at |path| by another process; listening or not (a socket
// left by a daemon that died refuses connections).
base::ScopedFD BindSocket(const base::FilePath& path, bool listening) {
  base::ScopedFD fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // At most one byte less than the array is copied, so the zeroed struct keeps a terminating null.
  strncpy(address.sun_path, path.value().c_str(), sizeof(address.sun_path) - 1);
  EXPECT_EQ(
      bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)),
      0);
  if (listening) {
    EXPECT_EQ(listen(fd.get(), 1), 0);
  }
  // The caller decides how long the socket lives. Closing the descriptor does not remove the entry
  // at the path, and that is how a stale socket is made.
  return fd;
}

// Only a stale socket (one refusing connections) is replaced; anything else
// at the path is left as it is and the daemon goes on without a socket.
TEST_F(ControlSocketTest, ReplacesOnlyAStaleSocket) {
  const base::FilePath path = tree_.socket_path();
  const std::string kept =
      "Control socket path " + path.value() + " is in use; not replacing it.";
  const std::string not_socket = "Control socket path " + path.value() +
                                 " is not a socket; not replacing it.";
  // |make| prepares the path and returns a descriptor to keep open during the attempt, or an
  // invalid one when nothing has to stay open. |error| is looked for only where |replaced| is
  // false.
  const struct {
    const char* what;
    std::function<base::ScopedFD()> make;
    bool replaced;
    std::string error;
  } cases[] = {
      {"nothing", [] { return base::ScopedFD(); }, true, ""},
      {"a stale socket",
       [&] {
         BindSocket(path, true);  // Closed at once: nobody listens.
         return base::ScopedFD();
       },
       true, ""},
      {"a socket bound but not listening",
       [&] { return BindSocket(path, false); }, true, ""},
      {"a live socket", [&] { return BindSocket(path, true); }, false, kept},
      {"a regular file",
       [&] {
         EXPECT_TRUE(base::WriteFile(path, "data"));
         return base::ScopedFD();
       },
       false, not_socket},
      {"a directory",
       [&] {
         EXPECT_TRUE(base::CreateDirectory(path));
         return base::ScopedFD();
       },
       false, not_socket},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the case before left, be it a socket, a file or a directory.
    ASSERT_TRUE(base::DeletePathRecursively(path));
    // Held until the end of the turn; if it were dropped earlier, the live socket would turn into
    // a stale one and be replaced.
    base::ScopedFD other = c.make();
    struct stat before;
    // |before| is filled in only when this is true, as it is not for the case with nothing at the
    // path.
    const bool existed = lstat(path.value().c_str(), &before) == 0;
    base::test::ScopedLogCapture logs;
    // With a mask of 0 nothing is taken away from the outside, so the mode 0600 found below can
    // only come from CreateControlSocket itself.
    const mode_t old_mask = umask(0);
    base::ScopedFD fd = CreateControlSocket(path);
    umask(old_mask);
    EXPECT_EQ(fd.is_valid(), c.replaced);
    struct stat after;
    ASSERT_EQ(lstat(path.value().c_str(), &after), 0);
    if (c.replaced) {
      // Ours, owner-only from the start whatever the umask.
      EXPECT_TRUE(S_ISSOCK(after.st_mode));
      EXPECT_EQ(after.st_mode & 0777, 0600u);
      EXPECT_TRUE(ConnectToControlSocket(path).is_valid());
    } else {
      ASSERT_TRUE(existed);
      // The same inode number shows that the entry was kept, not removed and made anew.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_TRUE(logs.Contains(logging::LOGGING_ERROR, c.error));
    }
  }
}

// The daemon listens where the client asks: both take the path from
// CGROUP_STANDIN_STATSD_SOCKET (set by the fake tree), so a scratch daemon
// and its client meet.
TEST_F(ControlSocketTest, DaemonListensWhereTheClientAsks) {
  reporter_ = std::make_unique<CgroupMetricsReporter>();
  ASSERT_TRUE(reporter_->Init(true, true));
  env_.RunUntilIdle();
  ASSERT_TRUE(base::PathExists(tree_.socket_path()));
  testing::internal::CaptureStdout();
  std::atomic<bool> done{false};
  // The client gets a thread of its own because this one has to keep running the daemon's tasks
  // until the answer has arrived; |done| ends that loop.
  std::thread client([&] {
    cgroup::DumpStatsdSummary();
    done = true;
  });
  while (!done) env_.RunUntilIdle();
  client.join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
}

TEST_F(ControlSocketTest, PathOfAnotherUserIsReportedAndLeftAlone) {
  ASSERT_TRUE(base::WriteFile(tree_.socket_path(), "theirs"));
  // The owner differs from the test's effective user only after this call, which an ordinary user
  // may not make.
  if (chown(tree_.socket_path().value().c_str(), 65534, 65534) != 0)
    GTEST_SKIP() << "needs root to give the path to another user";
  base::test::ScopedLogCapture logs;
  base::ScopedFD fd = CreateControlSocket(tree_.socket_path());
  EXPECT_FALSE(fd.is_valid());
  // The entry is also a regular file, so this message shows that the owner is checked before the
  // type.
  EXPECT_TRUE(logs.Contains(
      logging::LOGGING_ERROR,
      "Control socket path " + tree_.socket_path().value() +
          " belongs to another user (uid 65534); not replacing it."));
  std::string content;
  ASSERT_TRUE(base::ReadFileToString(tree_.socket_path(), &content));
  EXPECT_EQ(content, "theirs");
}

}  // namespace
}  // namespace ondrel::cgroupstats
