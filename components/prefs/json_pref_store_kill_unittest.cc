// Kills processes that keep rewriting a preference file at random moments
// and checks that what is left is always a whole file, the old one or the
// new one.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/test/scoped_temp_dir.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace {

constexpr int kRounds = 20;
constexpr size_t kPayloadSize = 32 * 1024;

// Starts the writer with its standard output on a pipe; returns its pid.
pid_t StartWriter(const base::FilePath& file, int* read_fd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const char* writer = PREFS_KILL_WRITER;
    execl(writer, writer, file.value().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  *read_fd = fds[0];
  return pid;
}

// Reads until `lines` complete lines arrived; false if the writer ended.
bool WaitForWrites(int fd, int lines) {
  char c;
  while (lines > 0) {
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) return false;
    if (c == '\n') --lines;
  }
  return true;
}

TEST(JsonPrefStoreKillTest, KilledWriterLeavesAWholeFile) {
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  const base::FilePath file = temp_dir.GetPath().Append(".yarnet.conf");
  std::mt19937 random(12345);
  int last_counter = 0;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    int fd = -1;
    const pid_t pid = StartWriter(file, &fd);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForWrites(fd, 1 + random() % 3));
    // A random pause spreads the kills over every step of the next write;
    // nothing waits on it for correctness.
    usleep(random() % 3000);
    ASSERT_EQ(0, kill(pid, SIGKILL));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
    close(fd);

    std::string text;
    ASSERT_TRUE(base::ReadFileToString(file, &text));
    std::optional<base::Value> value = base::JSONReader::Read(text);
    ASSERT_TRUE(value && value->is_dict())
        << "torn file: " << text.size() << " bytes";
    const std::optional<int> counter = value->GetDict().FindInt("counter");
    const std::string* payload = value->GetDict().FindString("payload");
    ASSERT_TRUE(counter && payload);
    EXPECT_GT(*counter, last_counter);
    EXPECT_EQ(std::string(kPayloadSize, 'a' + *counter % 26), *payload);
    last_counter = *counter;

    int mode = 0;
    ASSERT_TRUE(base::GetPosixFilePermissions(file, &mode));
    EXPECT_EQ(0600, mode);
    EXPECT_FALSE(base::PathExists(file.ReplaceExtension("bad")));
  }
}

}  // namespace
