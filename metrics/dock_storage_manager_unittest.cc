#include "metrics/dock_storage_manager.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/run_loop.h"
#include "base/synchronization/lock.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "metrics/local_metrics_saver.h"
#include "protos/metrics/log_entries.pb.h"

namespace ondrel {
namespace {

constexpr uint64_t kBudget = 819200;
constexpr uint64_t kLimitAfterCleanup = 737280;  // Budget minus 10 %.

// Keeps the index of every log handed out.
class RecordingDelegate : public DockStorageManager::Delegate {
 public:
  void UploadMetrics(std::unique_ptr<DockMetrics> metrics) override {
    base::AutoLock lock(lock_);
    uploaded_.push_back(metrics->index());
    last_ = *metrics;
  }
  std::vector<uint64_t> uploaded() const {
    base::AutoLock lock(lock_);
    return uploaded_;
  }
  DockMetrics last() const {
    base::AutoLock lock(lock_);
    return last_;
  }
  void Clear() {
    base::AutoLock lock(lock_);
    uploaded_.clear();
  }

 private:
  mutable base::Lock lock_;
  std::vector<uint64_t> uploaded_;
  DockMetrics last_;
};

uint64_t AllocatedSize(const base::FilePath& path) {
  struct stat info;
  CHECK_EQ(stat(path.value().c_str(), &info), 0);
  return static_cast<uint64_t>(info.st_blocks) * 512;
}

class DockStorageManagerTest : public testing::Test {
 protected:
  DockStorageManagerTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    dir_ = temp_dir_.GetPath().Append("metrics").Append("local");
  }

  void Start() {
    store_ = std::make_unique<DockStorageManager>(dir_, "met.", kBudget,
                                                  &delegate_);
    store_->Initialize();
    Flush();
  }

  // Waits until the store has run everything posted to it.
  void Flush() {
    base::RunLoop loop;
    store_->FlushForTesting(loop.QuitClosure());
    loop.Run();
  }

  base::FilePath File(const std::string& name) const {
    return dir_.Append(name);
  }

  // A stored record as the store writes it, of about |size| bytes: it
  // carries the id its name ends in.
  static std::string Record(const std::string& name, size_t size = 10) {
    DockMetrics metrics;
    metrics.set_payload(std::string(size, 'p'));
    const size_t digits = name.find_last_not_of("0123456789") + 1;
    metrics.set_index(digits < name.size() ? std::stoull(name.substr(digits))
                                           : 0);
    metrics.set_hash("HASH");
    metrics.set_user_agent(DockStorageManager::kUserAgent);
    return metrics.SerializeAsString();
  }

  void WriteStored(const std::string& name, size_t size = 10) {
    ASSERT_TRUE(base::CreateDirectory(dir_));
    ASSERT_TRUE(base::WriteFile(File(name), Record(name, size)));
  }

  void Save(const std::string& log) {
    store_->SaveMetrics(log, "HASH", "c2ln");
    Flush();
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    base::FileEnumerator files(dir_, false, base::FileEnumerator::FILES);
    for (base::FilePath p = files.Next(); !p.empty(); p = files.Next())
      names.push_back(p.BaseName().value());
    std::sort(names.begin(), names.end());
    return names;
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::test::ScopedLogCapture log_;
  base::ScopedTempDir temp_dir_;
  base::FilePath dir_;
  RecordingDelegate delegate_;
  std::unique_ptr<DockStorageManager> store_;
};

TEST_F(DockStorageManagerTest, SavesNumberedRecordsInAPrivateDirectory) {
  Start();
  EXPECT_TRUE(log_.Contains(logging::LOGGING_INFO, "Starting metrics storage"));
  int mode = 0;
  ASSERT_TRUE(base::GetPosixFilePermissions(dir_, &mode));
  EXPECT_EQ(mode, 0710);
  Save("first");
  Save("");  // Nothing to keep.
  Save("second");
  EXPECT_EQ(Files(), (std::vector<std::string>{"met.0", "met.1"}));

  std::string bytes;
  ASSERT_TRUE(base::ReadFileToString(File("met.1"), &bytes));
  DockMetrics stored;
  ASSERT_TRUE(stored.ParseFromString(bytes));
  EXPECT_EQ(stored.payload(), "second");
  EXPECT_EQ(stored.hash(), "HASH");
  EXPECT_EQ(stored.signature(), "c2ln");
  EXPECT_EQ(stored.user_agent(), "IoT Trevn/3.72.386727");
  EXPECT_EQ(stored.index(), 1u);
  EXPECT_EQ(stored.offset(), 0u);
}

TEST_F(DockStorageManagerTest, ExistingFilesAreRegisteredOrRemoved) {
  WriteStored("met.3");
  WriteStored("met.9");
  WriteStored("foo.1");
  WriteStored("met.");
  // Two names for id 5: one goes, and is not counted.
  WriteStored("met.5");
  WriteStored("met.05");
  ASSERT_TRUE(base::CreateDirectory(File("met.77")));  // Not a file.
  Start();
  EXPECT_TRUE(log_.Contains(logging::LOGGING_WARNING,
                            "Removing foo.1 as it does not have the prefix "
                            "\"met.\"."));
  EXPECT_TRUE(log_.Contains(logging::LOGGING_ERROR,
                            "String to size_t conversion failed for: met."));
  EXPECT_EQ(log_.CountContaining("is already used by"), 1u);
  std::vector<std::string> files = Files();
  EXPECT_EQ(files.size(), 4u);  // met., met.3, met.9 and one of the fives.
  EXPECT_EQ(std::count(files.begin(), files.end(), "foo.1"), 0);

  Save("log");
  EXPECT_TRUE(base::PathExists(File("met.10")));

  // Id 0 ("met.") goes out last, after every numbered file.
  store_->BeginUploadingMetrics();
  Flush();
  for (uint64_t id : {10u, 9u, 5u, 3u}) {
    store_->RemoveMetricsFileAndUploadNext(id);
    Flush();
  }
  std::vector<std::string> order;
  for (const std::string& message : log_.messages()) {
    if (message.starts_with("Uploading metrics file : "))
      order.push_back(message.substr(25));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"10", "9", "5", "3", "0"}));
}

TEST_F(DockStorageManagerTest, NextIdNeverWrapsOntoAStoredFile) {
  WriteStored("met.0");
  WriteStored("met.18446744073709551615");
  Start();
  Save("log");
  EXPECT_EQ(Files(), (std::vector<std::string>{
                         "met.0", "met.18446744073709551615"}));
  std::string bytes;
  ASSERT_TRUE(base::ReadFileToString(File("met.0"), &bytes));
  DockMetrics stored;
  ASSERT_TRUE(stored.ParseFromString(bytes));
  EXPECT_EQ(stored.payload(), std::string(10, 'p'));  // Untouched.
  EXPECT_EQ(log_.CountContaining("Unable to save metrics, no file id is left"),
            1u);
}

// A log offered again after a link change can be acknowledged twice; the
// second acknowledgement must not find a newer log under the same id.
TEST_F(DockStorageManagerTest, AnIdIsNeverReusedWithinARun) {
  Start();
  Save("older");
  Save("newest");
  store_->BeginUploadingMetrics();
  Flush();
  // The newest goes first; its acknowledgement deletes the highest id.
  ASSERT_EQ(delegate_.uploaded(), std::vector<uint64_t>{1});
  store_->RemoveMetricsFileAndUploadNext(1);
  Flush();
  ASSERT_EQ(Files(), std::vector<std::string>{"met.0"});

  Save("next");
  EXPECT_EQ(Files(), (std::vector<std::string>{"met.0", "met.2"}));
  store_->RemoveMetricsFileAndUploadNext(1);  // The late one.
  Flush();
  EXPECT_TRUE(log_.Contains(logging::LOGGING_INFO,
                            "Can not find file associated with id : 1"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"met.0", "met.2"}));

  // With every file gone, the numbering still goes on.
  for (uint64_t id : {0u, 2u}) {
    store_->RemoveMetricsFileAndUploadNext(id);
    Flush();
  }
  ASSERT_TRUE(Files().empty());
  Save("last");
  EXPECT_EQ(Files(), std::vector<std::string>{"met.3"});
}

// Either failure leaves the store empty; saves then fail at the write.
TEST_F(DockStorageManagerTest, AnUnusableDirectoryIsLoggedAndLeftAlone) {
  struct Case {
    const char* what;
    base::FilePath directory;
    std::string error;
  };
  // A file where a parent directory should be.
  const base::FilePath blocked = temp_dir_.GetPath().Append("blocked");
  ASSERT_TRUE(base::WriteFile(blocked, "not a directory"));
  const Case cases[] = {
      {"cannot create", blocked.Append("local"),
       "Failed to create " + blocked.Append("local").value() + ": "},
      // The kernel refuses a mode change there, even to root.
      {"cannot set its mode", base::FilePath("/proc/self/fdinfo"),
       "Could not change file permissions for /proc/self/fdinfo: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    DockStorageManager store(c.directory, "met.", kBudget, &delegate_);
    store.Initialize();
    store.SaveMetrics("log", "HASH", "c2ln");
    base::RunLoop loop;
    store.FlushForTesting(loop.QuitClosure());
    loop.Run();
    // The file library's error text follows.
    const auto records = log_.records();
    EXPECT_TRUE(std::any_of(
        records.begin(), records.end(), [&](const auto& r) {
          return r.severity == logging::LOGGING_ERROR &&
                 r.message.starts_with(c.error) && r.message != c.error;
        }));
    EXPECT_EQ(log_.CountContaining("Unable to save metrics file : "), 1u);
  }
  EXPECT_TRUE(delegate_.uploaded().empty());
}

TEST_F(DockStorageManagerTest, AFailedDeleteKeepsTheEntry) {
  Start();
  Save("log");
  // A non-empty directory in the file's place cannot be deleted.
  ASSERT_TRUE(base::DeleteFile(File("met.0")));
  ASSERT_TRUE(base::CreateDirectory(File("met.0").Append("inside")));
  const std::string failed = "Failed to delete file: " + File("met.0").value();
  store_->RemoveMetricsFileAndUploadNext(0);
  Flush();
  EXPECT_TRUE(log_.Contains(logging::LOGGING_ERROR, failed));
  // Still indexed: the next acknowledgement finds it and tries again.
  store_->RemoveMetricsFileAndUploadNext(0);
  Flush();
  EXPECT_EQ(log_.CountContaining(failed), 2u);
  EXPECT_EQ(log_.CountContaining("Can not find file associated with id"), 0u);
  // And its id stays taken.
  Save("next");
  EXPECT_TRUE(base::PathExists(File("met.1")));
}

TEST_F(DockStorageManagerTest, TheLastIdIsNotHandedOutTwice) {
  WriteStored("met.18446744073709551614");
  Start();
  Save("takes the last id");
  ASSERT_TRUE(base::PathExists(File("met.18446744073709551615")));
  store_->RemoveMetricsFileAndUploadNext(18446744073709551615u);
  Flush();
  Save("no id left");
  EXPECT_EQ(Files(), std::vector<std::string>{"met.18446744073709551614"});
  EXPECT_EQ(log_.CountContaining("Unable to save metrics, no file id is left"),
            1u);
}

TEST_F(DockStorageManagerTest, LogsReachingTheSizeLimitAreDropped) {
  Start();
  // The serialised record adds a few bytes to the payload.
  Save(std::string(DockStorageManager::kMaxFileSize - 100, 'x'));
  Save(std::string(DockStorageManager::kMaxFileSize, 'x'));
  EXPECT_EQ(Files(), (std::vector<std::string>{"met.0"}));
  EXPECT_GT(AllocatedSize(File("met.0")), 0u);
  EXPECT_TRUE(log_.Contains(logging::LOGGING_WARNING,
                            "Unable to save metrics, file size is more than "
                            "131072"));
}

TEST_F(DockStorageManagerTest, FailedWriteIsLoggedWithItsId) {
  Start();
  ASSERT_TRUE(base::CreateDirectory(File("met.0")));  // In the way.
  Save("log");
  EXPECT_TRUE(log_.Contains(logging::LOGGING_ERROR,
                            "Unable to save metrics file : " +
                                File("met.0").value()));
  EXPECT_TRUE(log_.Contains(logging::LOGGING_ERROR, "Metrics log 0 is lost."));
}

TEST_F(DockStorageManagerTest, CleanupKeepsTheTotalWithinTheBudget) {
  // Eight files of 100 KiB: 819200 bytes where blocks are 4 KiB.
  for (int i = 1; i <= 8; ++i)
    WriteStored("met." + std::to_string(i), 100 * 1024 - 16);
  uint64_t total = 0;
  for (int i = 1; i <= 8; ++i)
    total += AllocatedSize(File("met." + std::to_string(i)));
  ASSERT_GE(total, kLimitAfterCleanup);
  Start();  // Initialize cleans up too: from the lowest id.
  uint64_t remaining = 0;
  for (const std::string& name : Files())
    remaining += AllocatedSize(File(name));
  EXPECT_LE(remaining, kLimitAfterCleanup);
  EXPECT_FALSE(base::PathExists(File("met.1")));
  EXPECT_TRUE(base::PathExists(File("met.8")));
  // Each log removed unsent is an ERROR.
  size_t evicted = 0;
  for (const auto& record : log_.records()) {
    if (record.message.starts_with("Cleanup: removed metrics file : ")) {
      EXPECT_EQ(record.severity, logging::LOGGING_ERROR);
      ++evicted;
    }
  }
  EXPECT_EQ(evicted, 8 - Files().size());
  EXPECT_EQ(log_.CountContaining("Cleanup: removed metrics file : 1 ("), 1u);
  const size_t kept = Files().size();

  // Below the limit nothing goes, however old.
  task_environment_.FastForwardBy(base::TimeDelta::FromDays(30));
  Save("small");
  EXPECT_EQ(Files().size(), kept + 1);

  // Over the limit again: the old files at the low end go too, even once
  // the total fits, up to the first recent one.
  for (int i = 0; i < 2; ++i)
    Save(std::string(100 * 1024, 'y'));
  Save("trigger");
  // Only files saved after the 30 days remain.
  EXPECT_EQ(Files(), (std::vector<std::string>{"met.10", "met.11", "met.12",
                                               "met.9"}));
}

// Other processes get the free room above half the budget: as unsent logs
// pile up it shrinks to nothing, and comes back as logs are collected.
TEST_F(DockStorageManagerTest, RoomForOtherProcessesIsTheFreeHalf) {
  Start();
  EXPECT_EQ(store_->RoomForOtherProcesses(), kBudget / 2);
  Save(std::string(100 * 1024, 'a'));
  Save(std::string(100 * 1024, 'b'));
  uint64_t stored = 0;
  for (const std::string& name : Files()) stored += AllocatedSize(File(name));
  ASSERT_GT(stored, 200u * 1024);
  EXPECT_EQ(store_->RoomForOtherProcesses(), kBudget / 2 - stored);
  for (int i = 0; i < 3; ++i) Save(std::string(100 * 1024, 'c'));
  EXPECT_EQ(store_->RoomForOtherProcesses(), 0u);
  for (uint64_t id = 0; id < 3; ++id) store_->RemoveMetricsFileAndUploadNext(id);
  Flush();
  EXPECT_GT(store_->RoomForOtherProcesses(), 100u * 1024);
}

TEST_F(DockStorageManagerTest, UploadsNewestFirstOncePerPass) {
  WriteStored("met.1");
  WriteStored("met.2");
  WriteStored("met.3");
  Start();
  store_->BeginUploadingMetrics();
  Flush();
  EXPECT_TRUE(log_.Contains(logging::LOGGING_INFO, "Begin metrics uploading."));
  EXPECT_TRUE(log_.Contains(logging::LOGGING_INFO, "Uploading metrics file : 3"));
  EXPECT_EQ(delegate_.uploaded().size(), 1u);

  store_->RemoveMetricsFileAndUploadNext(3);  // Acknowledged.
  Flush();
  EXPECT_FALSE(base::PathExists(File("met.3")));
  EXPECT_TRUE(log_.Contains(logging::LOGGING_INFO, "Removed metrics file : 3"));
  EXPECT_TRUE(log_.Contains(logging::LOGGING_INFO, "Uploading metrics file : 2"));

  store_->BeginUploadingMetrics();  // Already uploading: nothing.
  Flush();
  EXPECT_EQ(delegate_.uploaded().size(), 2u);

  // 2 was never acknowledged: a new pass hands it out again, first.
  store_->StopUploadingMetrics();
  store_->BeginUploadingMetrics();
  Flush();
  EXPECT_TRUE(log_.Contains(logging::LOGGING_INFO, "Stop metrics uploading."));
  EXPECT_EQ(delegate_.uploaded().size(), 3u);
  EXPECT_EQ(log_.CountContaining("Uploading metrics file : 2"), 2u);

  store_->RemoveMetricsFileAndUploadNext(2);
  Flush();
  EXPECT_TRUE(log_.Contains(logging::LOGGING_INFO, "Uploading metrics file : 1"));

  store_->RemoveMetricsFileAndUploadNext(99);
  Flush();
  EXPECT_TRUE(log_.Contains(logging::LOGGING_INFO,
                            "Can not find file associated with id : 99"));
  EXPECT_EQ(delegate_.uploaded().size(), 4u);
}

TEST_F(DockStorageManagerTest, UnreadableFilesAreRemovedAndTheNextGoesOut) {
  WriteStored("met.4");
  ASSERT_TRUE(base::WriteFile(File("met.5"), "\xff\xff not a record"));
  ASSERT_TRUE(base::WriteFile(
      File("met.6"), std::string(DockStorageManager::kMaxFileSize + 1, 'x')));
  Start();
  store_->BeginUploadingMetrics();
  Flush();
  EXPECT_TRUE(log_.Contains(logging::LOGGING_ERROR,
                            "Unable to read metrics file : " +
                                File("met.6").value() + ". Removing file."));
  EXPECT_TRUE(log_.Contains(logging::LOGGING_ERROR,
                            "Unable to serialize metrics file : " +
                                File("met.5").value() + ". Removing file."));
  EXPECT_EQ(Files(), (std::vector<std::string>{"met.4"}));
  EXPECT_EQ(delegate_.uploaded().size(), 1u);
  EXPECT_EQ(delegate_.last().payload(), std::string(10, 'p'));
}

// Files that an earlier version left cut short when it died while writing
// them in place: some still parse, but none is a whole record.
TEST_F(DockStorageManagerTest, RecordsCutShortAreRemovedNotHandedOut) {
  const std::string whole = Record("met.4");
  DockMetrics foreign;
  ASSERT_TRUE(foreign.ParseFromString(Record("met.9")));
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"created, nothing written", ""},
      {"cut before the user agent",
       whole.substr(0,
                    whole.size() - sizeof(DockStorageManager::kUserAgent) - 1)},
      {"cut after the payload", whole.substr(0, whole.find('\x18'))},
      {"another file's record", foreign.SerializeAsString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::DeletePathRecursively(dir_));
    log_.Clear();
    WriteStored("met.3");
    ASSERT_TRUE(base::WriteFile(File("met.4"), c.bytes));
    Start();
    store_->BeginUploadingMetrics();
    Flush();
    EXPECT_TRUE(log_.Contains(logging::LOGGING_ERROR,
                              "Metrics file : " + File("met.4").value() +
                                  " is incomplete. Removing file."));
    EXPECT_EQ(Files(), (std::vector<std::string>{"met.3"}));
    // The next one went out in its place, and only it.
    EXPECT_EQ(delegate_.uploaded(), (std::vector<uint64_t>{3}));
    store_.reset();
    delegate_.Clear();
  }
}

// A write that cannot finish (here: the file size limit, as a full disk
// or a crash would cut it) leaves no record behind, not part of one.
TEST_F(DockStorageManagerTest, SaveThatCannotFinishLeavesNoPartialRecord) {
  Start();
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const struct rlimit small = {64, limit.rlim_max};
  // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
  sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Save(std::string(1000, 'x'));
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  signal(SIGXFSZ, previous);
  EXPECT_TRUE(log_.Contains(logging::LOGGING_ERROR, "Metrics log 0 is lost."));
  EXPECT_TRUE(Files().empty());
}

TEST_F(DockStorageManagerTest, SaverReportsSuccessAtOnceAndStores) {
  Start();
  std::vector<std::string> reports;
  LocalMetricsSaver saver(
      store_.get(), base::BindRepeating(
                        [](std::vector<std::string>* out, int code, int error,
                           bool https) {
                          out->push_back(std::to_string(code) + "," +
                                         std::to_string(error) + "," +
                                         (https ? "https" : "http"));
                        },
                        &reports));
  saver.UploadLog("gz", "ABCD", "c2ln", metrics::ReportingInfo());
  EXPECT_TRUE(reports.empty());  // Posted, not run inside UploadLog.
  task_environment_.RunUntilIdle();
  EXPECT_EQ(reports, (std::vector<std::string>{"200,0,https"}));
  Flush();
  EXPECT_EQ(Files(), (std::vector<std::string>{"met.0"}));
}

}  // namespace
}  // namespace ondrel
