#include "platform/cgroup/cgroup.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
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

class CgroupStandinTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    root_ = std::make_unique<base::ScopedEnvironmentVariableOverride>(
        "CGROUP_STANDIN_ROOT", dir_.GetPath().value());
    memory_ = dir_.GetPath().Append("memory");
    ASSERT_TRUE(base::CreateDirectory(memory_.Append("a/b")));
  }
  void Write(const std::string& file, const std::string& text) {
    ASSERT_TRUE(base::WriteFile(memory_.Append(file), text));
  }

  base::ScopedTempDir dir_;
  std::unique_ptr<base::ScopedEnvironmentVariableOverride> root_;
  base::FilePath memory_;
};

TEST_F(CgroupStandinTest, Roots) {
  EXPECT_EQ(paths::GetMemReportingPath(), memory_);
  EXPECT_EQ(paths::GetCpuReportingPath(), dir_.GetPath().Append("cpuacct"));
  EXPECT_EQ(paths::GetCpuControllerPath(), dir_.GetPath().Append("cpu"));
  ASSERT_TRUE(base::CreateDirectory(dir_.GetPath().Append("cpuacct,memory")));
  EXPECT_EQ(paths::GetMemReportingPath(), paths::GetCpuReportingPath());
}

TEST_F(CgroupStandinTest, Names) {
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
  EXPECT_THAT(cgroups,
              ElementsAre(Pair("", memory_), Pair("a", memory_.Append("a")),
                          Pair("a/b", memory_.Append("a/b"))));
  EXPECT_FALSE(DiscoverCgroups(memory_.Append("missing"), &cgroups));
}

TEST_F(CgroupStandinTest, Counters) {
  uint64_t value = 0;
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
  Write("memory.stat", "cache ten\n");
  EXPECT_FALSE(ReadCgroupMemStatFile(memory_, &stats));
}

// A daemon stand-in that takes one connection, checks the request and
// answers |answer| (or closes without a word).
class FakeDaemon {
 public:
  FakeDaemon(const base::FilePath& path, std::string answer)
      : answer_(std::move(answer)) {
    fd_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.value().c_str(),
            sizeof(address.sun_path) - 1);
    EXPECT_EQ(
        bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)),
        0);
    EXPECT_EQ(listen(fd_.get(), 1), 0);
    thread_ = std::thread([this] {
      base::ScopedFD connection(accept(fd_.get(), nullptr, nullptr));
      char buffer[64] = {};
      ssize_t n = read(connection.get(), buffer, sizeof(buffer));
      request_.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
      if (!answer_.empty()) {
        EXPECT_GT(write(connection.get(), answer_.data(), answer_.size()), 0);
      }
    });
  }
  ~FakeDaemon() {
    if (thread_.joinable())
      thread_.join();
  }
  // The request, once the daemon has answered and hung up.
  const std::string& request() {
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
    ASSERT_TRUE(base::DeleteFile(socket));
    std::string request;
    testing::internal::CaptureStdout();
    {
      FakeDaemon daemon(socket, answer);
      // A daemon that closes without a word ends the summary at once.
      DumpStatsdSummary();
      request = daemon.request();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), answer);
    EXPECT_EQ(request, "dump-all");
  }
}

}  // namespace
}  // namespace cgroup
