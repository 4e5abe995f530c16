#include "tools/cgroup/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/test/scoped_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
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
    for (int turn = 0; turn < 1000; ++turn) {
      env_.RunUntilIdle();
      ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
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

  std::optional<std::string> Ask(const std::string& request) {
    base::ScopedFD fd = ConnectToControlSocket(tree_.socket_path());
    if (!fd.is_valid()) return std::nullopt;
    EXPECT_EQ(send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    return ReadAnswer(fd.get());
  }
};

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
  env_.FastForwardBy(base::Seconds(60));
  EXPECT_EQ(Ask("dump-all"), reporter_->DumpAllStats());
  EXPECT_NE(reporter_->DumpAllStats(), "\n");
}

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

TEST_F(ControlSocketTest, SocketIsOwnerOnlyAndReplacesAStaleOne) {
  ASSERT_TRUE(base::WriteFile(tree_.socket_path(), "stale"));
  mode_t old_mask = umask(0);
  Start();
  umask(old_mask);
  struct stat st;
  ASSERT_EQ(stat(tree_.socket_path().value().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Ask("dump-all"), "\n");
}

TEST_F(ControlSocketTest, PathOfAnotherUserIsReportedAndLeftAlone) {
  ASSERT_TRUE(base::WriteFile(tree_.socket_path(), "theirs"));
  if (chown(tree_.socket_path().value().c_str(), 65534, 65534) != 0)
    GTEST_SKIP() << "needs root to give the path to another user";
  base::test::ScopedLogCapture logs;
  base::ScopedFD fd = CreateControlSocket(tree_.socket_path());
  EXPECT_FALSE(fd.is_valid());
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
