/*
 * Exercises the cgroup readers on a fake tree in a temporary directory, and the daemon summary
 * against real Unix sockets. The fixture points the root variable at that directory, and tests
 * write the files they need into its memory hierarchy. For the summary, one test runs a daemon on
 * a thread of this process, and another forks daemon and client under different user ids, which
 * works only as root.
 */
#include "platform/cgroup/cgroup.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace cgroup {
namespace {

using testing::ElementsAre;
using testing::Pair;

// Gives each test its own tree with the cgroups "a" and "a/b" in the memory hierarchy; cpuacct and
// cpu are not created.
class CgroupStandinTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    // Needs the temporary directory to exist already, since its path becomes the value.
    root_ = std::make_unique<base::ScopedEnvironmentVariableOverride>(
        "CGROUP_STANDIN_ROOT", dir_.GetPath().value());
    memory_ = dir_.GetPath().Append("memory");
    ASSERT_TRUE(base::CreateDirectory(memory_.Append("a/b")));
  }
  void Write(const std::string& file, const std::string& text) {
    // A failed assertion here ends just this helper; the calling test goes on.
    ASSERT_TRUE(base::WriteFile(memory_.Append(file), text));
  }

  // Members are destroyed in reverse order, so the environment variable is restored before the
  // directory it names is deleted.
  base::ScopedTempDir dir_;
  std::unique_ptr<base::ScopedEnvironmentVariableOverride> root_;
  base::FilePath memory_;
};

TEST_F(CgroupStandinTest, Roots) {
  EXPECT_EQ(paths::GetMemReportingPath(), memory_);
  // The path functions do not require the directory: cpuacct does not exist here.
  EXPECT_EQ(paths::GetCpuReportingPath(), dir_.GetPath().Append("cpuacct"));
  EXPECT_EQ(paths::GetCpuControllerPath(), dir_.GetPath().Append("cpu"));
  // Once the combined directory appears, the next call already returns it for both controllers.
  ASSERT_TRUE(base::CreateDirectory(dir_.GetPath().Append("cpuacct,memory")));
  EXPECT_EQ(paths::GetMemReportingPath(), paths::GetCpuReportingPath());
}

TEST_F(CgroupStandinTest, Names) {
  // The refused cases cover a path that climbs out with "..", a sibling that shares the root's
  // prefix and an unrelated path.
  const struct {
    std::string path;
    bool ok;
    std::string name;
  } cases[] = {
      {memory_.value(), true, ""},
      {memory_.value() + "/", true, ""},
      {memory_.value() + "/a/b", true, "a/b"},
      {memory_.value() + "/a/../../etc", false, ""},
      {dir_.GetPath().Append("memoryx").value(), false, ""},
      {"/elsewhere", false, ""},
  };
  for (const auto& c : cases) {
    std::string name = "unchanged";
    EXPECT_EQ(GetCgroupName(memory_, base::FilePath(c.path), &name), c.ok)
        << c.path;
    if (c.ok) {
      EXPECT_EQ(name, c.name);
    }
  }
}

TEST_F(CgroupStandinTest, Discovery) {
  std::map<std::string, base::FilePath> cgroups;
  ASSERT_TRUE(DiscoverCgroups(memory_, &cgroups));
  // A map iterates in key order, so the expected order does not depend on how the directories are
  // enumerated.
  EXPECT_THAT(cgroups,
              ElementsAre(Pair("", memory_), Pair("a", memory_.Append("a")),
                          Pair("a/b", memory_.Append("a/b"))));
  EXPECT_FALSE(DiscoverCgroups(memory_.Append("missing"), &cgroups));
}

TEST_F(CgroupStandinTest, Counters) {
  uint64_t value = 0;
  // The file does not exist yet, so the read has to fail.
  EXPECT_FALSE(ReadCgroupMemUsage(memory_, &value));
  Write("memory.usage_in_bytes", "123\n");
  EXPECT_TRUE(ReadCgroupMemUsage(memory_, &value));
  EXPECT_EQ(value, 123u);
  Write("memory.usage_in_bytes", "12x\n");
  EXPECT_FALSE(ReadCgroupMemUsage(memory_, &value));

  const struct {
    const char* limit;
    bool valid;
  } limits[] = {{"1048576", true},
                {"9223372036854771712", false},  // "No limit".
                {"0", false},
                {"junk", false}};
  for (const auto& l : limits) {
    Write("memory.limit_in_bytes", l.limit);
    EXPECT_EQ(GroupHasValidMemoryLimit(memory_), l.valid) << l.limit;
  }

  // Covers in turn a missing file, one with just a newline, and one listing two processes.
  EXPECT_FALSE(CgroupHasProcesses(memory_));
  Write("cgroup.procs", "\n");
  EXPECT_FALSE(CgroupHasProcesses(memory_));
  Write("cgroup.procs", "1\n2\n");
  EXPECT_TRUE(CgroupHasProcesses(memory_));
}

TEST_F(CgroupStandinTest, MemoryStat) {
  base::flat_map<std::string, uint64_t> stats;
  Write("memory.stat", "cache 10\nrss 20\n");
  ASSERT_TRUE(ReadCgroupMemStatFile(memory_, &stats));
  EXPECT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats["rss"], 20u);
  // A value that is not a number makes the whole read fail.
  Write("memory.stat", "cache ten\n");
  EXPECT_FALSE(ReadCgroupMemStatFile(memory_, &stats));
}

// A daemon stand-in that takes one connection, checks the request and
// answers |answer| (or closes without a word).
class FakeDaemon {
 public:
  // Binds and listens before the thread starts, so a client may connect as soon as the constructor
  // returns; the connection waits in the backlog until it is accepted.
  FakeDaemon(const base::FilePath& path, std::string answer)
      : answer_(std::move(answer)) {
    fd_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Copying at most one byte less than the array keeps the last zero of the initialised address
    // as terminator.
    strncpy(address.sun_path, path.value().c_str(),
            sizeof(address.sun_path) - 1);
    EXPECT_EQ(
        bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)),
        0);
    EXPECT_EQ(listen(fd_.get(), 1), 0);
    thread_ = std::thread([this] {
      // Closed when the thread function returns, which gives the client the end of data that stops
      // its read loop.
      base::ScopedFD connection(accept(fd_.get(), nullptr, nullptr));
      char buffer[64] = {};
      ssize_t n = read(connection.get(), buffer, sizeof(buffer));
      request_.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
      if (!answer_.empty()) {
        EXPECT_GT(write(connection.get(), answer_.data(), answer_.size()), 0);
      }
    });
  }
  // The thread blocks in accept until a client has connected, so a connection must be made before
  // destruction or the join does not return.
  ~FakeDaemon() {
    if (thread_.joinable())
      thread_.join();
  }
  // The request, once the daemon has answered and hung up.
  const std::string& request() {
    // Joining first makes the thread's write to the request visible here and rules out a data
    // race.
    if (thread_.joinable())
      thread_.join();
    return request_;
  }

 private:
  base::ScopedFD fd_;
  std::string answer_;
  std::string request_;
  std::thread thread_;
};

TEST_F(CgroupStandinTest, SummaryAsksTheDaemon) {
  const base::FilePath socket = dir_.GetPath().Append("statsd");
  base::ScopedEnvironmentVariableOverride path("CGROUP_STANDIN_STATSD_SOCKET",
                                               socket.value());
  for (const std::string answer : {"\n--- quillo ---\n", ""}) {
    // Binding fails on a path that exists, so the socket file of the previous round has to go;
    // deleting a missing file succeeds.
    ASSERT_TRUE(base::DeleteFile(socket));
    std::string request;
    testing::internal::CaptureStdout();
    {
      FakeDaemon daemon(socket, answer);
      // A daemon that closes without a word ends the summary at once.
      DumpStatsdSummary();
      // Copied because the daemon, which owns the string, ends with this block.
      request = daemon.request();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), answer);
    EXPECT_EQ(request, "dump-all");
  }
}

// Runs |body| in a child process as |uid| (and its group), with standard
// output and error into one pipe; returns what it wrote. Needs root.
std::string RunAs(uid_t uid, const std::function<void()>& body) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  const pid_t child = fork();
  if (child == 0) {
    alarm(20);  // A hang ends the child, and so the test.
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    // The group changes first: once the user id is no longer root, the process may not switch to
    // another group.
    if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
      _exit(3);
    body();
    // _exit does not flush stdio buffers, so without these calls buffered output would be lost.
    fflush(stdout);
    fflush(stderr);
    _exit(0);
  }
  // The parent must drop its own write end, or the read loop below would never see the end of the
  // pipe.
  close(out[1]);
  std::string written;
  char buffer[256];
  ssize_t n;
  // Reads to the end before waiting for the child, which could otherwise block on a full pipe
  // while the parent waits for it to exit.
  while ((n = read(out[0], buffer, sizeof(buffer))) > 0)
    written.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return written;
}

// The summary prints an answer only from a daemon running as root or as
// the user asking; another user could otherwise put a listener of its own
// at the path and have it believed.
TEST_F(CgroupStandinTest, SummaryTrustsOnlyRootOrItsOwnUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as other users";
  constexpr uid_t kUser = 4242;
  constexpr uid_t kOther = 4343;
  const base::FilePath socket_path = dir_.GetPath().Append("statsd");
  // Other users need search permission on the directory to reach the socket inside it.
  ASSERT_EQ(chmod(dir_.GetPath().value().c_str(), 0755), 0);
  base::ScopedEnvironmentVariableOverride path("CGROUP_STANDIN_STATSD_SOCKET",
                                               socket_path.value());
  const std::string kAnswer = "\n--- quillo ---\n";
  // Root as client is no exception: it refuses a daemon run by kUser, just as kUser refuses one
  // run by kOther.
  const struct {
    uid_t daemon;
    uid_t client;
    bool trusted;
  } cases[] = {
      {0, 0, true},         {0, kUser, true},      {kUser, kUser, true},
      {kOther, 0, false},   {kOther, kUser, false}, {kUser, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "daemon uid " << c.daemon
                                    << ", client uid " << c.client);
    ASSERT_TRUE(base::DeleteFile(socket_path));
    // Bound here, listening as the daemon's user: the credentials a client
    // sees are those of the process that listens.
    base::ScopedFD listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socket_path.value().c_str(),
            sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address),
                   sizeof(address)),
              0);
    // Connecting to a Unix socket takes write permission on its file, which clients of other users
    // would otherwise lack.
    ASSERT_EQ(chmod(socket_path.value().c_str(), 0777), 0);
    // The daemon writes one byte here once it listens, so the client does not connect too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t daemon = fork();
    if (daemon == 0) {
      alarm(20);
      // Switches user before listening, because the kernel records the peer credentials at listen
      // time.
      if (setresuid(c.daemon, c.daemon, c.daemon) != 0 ||
          listen(listener.get(), 1) != 0) {
        _exit(3);
      }
      if (write(ready[1], "r", 1) != 1) _exit(4);
      base::ScopedFD connection(accept(listener.get(), nullptr, nullptr));
      char request[64];
      // A client that refuses the daemon hangs up without a request; the read then returns 0 and
      // no answer is sent.
      if (read(connection.get(), request, sizeof(request)) > 0)
        send(connection.get(), kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
      _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    const std::string printed = RunAs(c.client, [] { DumpStatsdSummary(); });
    int status = 0;
    // Reaps the daemon before the next round starts another one.
    waitpid(daemon, &status, 0);
    if (c.trusted) {
      EXPECT_EQ(printed, kAnswer);
    } else {
      // The whole output is compared, so this also proves that nothing of an answer was printed.
      EXPECT_EQ(printed, "Not trusting the process at " + socket_path.value() +
                             ": it runs as uid " +
                             std::to_string(c.daemon) +
                             ", neither root nor this user\n");
    }
  }
}

}  // namespace
}  // namespace cgroup
