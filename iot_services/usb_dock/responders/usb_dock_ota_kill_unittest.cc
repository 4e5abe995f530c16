// Kills a process that keeps receiving and storing OTA packages at random
// moments, then starts the updater over what it left: a package is only
// ever scheduled when it is whole and carries its own reset flag.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/responders/test/ota_kill_package.h"
#include "iot_services/usb_dock/responders/test/responder_test.h"
#include "iot_services/usb_dock/responders/usb_dock_ota.h"

namespace ondrel {
namespace {

constexpr int kRounds = 20;

// Starts the writer with its standard output on a pipe; returns its pid.
pid_t StartWriter(const base::FilePath& package, uint64_t first,
                  const base::FilePath& dump_dir, int* read_fd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const std::string first_text = base::NumberToString(first);
  const std::string dump_switch = "--minidump-path=" + dump_dir.value();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    const char* writer = OTA_KILL_WRITER;
    execl(writer, writer, package.value().c_str(), first_text.c_str(),
          dump_switch.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  *read_fd = fds[0];
  return pid;
}

// The writer's next line: "L" (last chunk handed over) or "S" (stored)
// and the package number; nothing when the writer ended.
std::optional<std::pair<char, uint64_t>> ReadLine(int fd) {
  std::string line;
  char c;
  while (true) {
    if (read(fd, &c, 1) <= 0) return std::nullopt;
    if (c == '\n') break;
    line += c;
  }
  uint64_t number = 0;
  if (line.size() < 3 || !base::StringToUint64(line.substr(2), &number)) {
    return std::nullopt;
  }
  return std::make_pair(line[0], number);
}

// Reads lines until one of |kind| comes.
std::optional<uint64_t> WaitFor(int fd, char kind) {
  while (std::optional<std::pair<char, uint64_t>> line = ReadLine(fd)) {
    if (line->first == kind) return line->second;
  }
  return std::nullopt;
}

class UsbDockOtaKillTest : public test::ResponderTest {};

TEST_F(UsbDockOtaKillTest, KilledWriterNeverLeavesAPartialPackageScheduled) {
  const base::FilePath cache = temp_dir_.GetPath().Append("cache");
  ASSERT_TRUE(base::CreateDirectory(cache));
  const base::FilePath package_path = cache.Append("ota.zip");
  const base::FilePath dump_dir = temp_dir_.GetPath().Append("minidumps");
  std::mt19937 random(4242);
  uint64_t next = 1;
  int scheduled_rounds = 0;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    int fd = -1;
    const pid_t pid = StartWriter(package_path, next, dump_dir, &fd);
    ASSERT_GT(pid, 0);
    // The first package shows how long storing one takes here.
    ASSERT_TRUE(WaitFor(fd, 'L')) << "the writer ended by itself";
    // Real time: the fixture's clock is a mock one.
    const auto handed_over = std::chrono::steady_clock::now();
    const std::optional<uint64_t> stored = WaitFor(fd, 'S');
    ASSERT_TRUE(stored);
    const int64_t storing_us =
        std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - handed_over)
            .count();
    // The kill lands at a random moment while the next package is stored,
    // or just after; nothing waits on the pause for correctness.
    ASSERT_TRUE(WaitFor(fd, 'L'));
    usleep(random() % (storing_us * 3 / 2 + 1));
    ASSERT_EQ(0, kill(pid, SIGKILL));
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
    // On a loaded machine the writer may have stored more packages during
    // the pause than the one seen so far: the pipe still holds its reports.
    uint64_t last_stored = *stored;
    while (std::optional<std::pair<char, uint64_t>> line = ReadLine(fd)) {
      if (line->first == 'S') last_stored = line->second;
    }
    close(fd);

    // The next start.
    std::vector<std::pair<uint64_t, bool>> scheduled;
    std::vector<std::string> problems;
    UsbDockOta ota(
        router_.get(), package_path, UsbDockOta::kMaxOtaSize,
        base::BindRepeating(
            [](std::vector<std::pair<uint64_t, bool>>* scheduled,
               std::vector<std::string>* problems, const base::FilePath& file,
               bool, bool perform_fdr) {
              std::string package;
              uint64_t number = 0;
              if (!base::ReadFileToString(file, &package) ||
                  !base::StringToUint64(package.substr(0, 8), &number) ||
                  package != test::KillPackage(number)) {
                problems->push_back("partial package of " +
                                    base::NumberToString(package.size()) +
                                    " bytes");
                return;
              }
              scheduled->push_back({number, perform_fdr});
            },
            &scheduled, &problems),
        base::BindRepeating([] { return false; }),
        base::BindRepeating([] { return true; }));
    env_.FastForwardBy(base::Seconds(1));
    EXPECT_EQ(problems, std::vector<std::string>());
    if (!scheduled.empty()) {
      ++scheduled_rounds;
      const auto [number, perform_fdr] = scheduled.front();
      // The last package reported stored, or the one after it when the
      // kill came between storing and reporting.
      EXPECT_GE(number, last_stored);
      EXPECT_LE(number, last_stored + 1);
      EXPECT_EQ(perform_fdr, test::KillPackageWantsReset(number));
    } else {
      EXPECT_FALSE(base::PathExists(package_path));
      EXPECT_FALSE(base::PathExists(package_path.AddExtension(".perform_fdr")));
    }
    EXPECT_FALSE(base::PathExists(package_path.AddExtension(".partial")));
    next = last_stored + 3;
  }
  // Kills land both between and during transfers.
  RecordProperty("scheduled_rounds", scheduled_rounds);
}

}  // namespace
}  // namespace ondrel
