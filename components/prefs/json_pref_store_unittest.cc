/*
 * Drives the store against real files in a temporary directory, under a mock clock. The store's
 * file tasks go to the test's main thread, so nothing posted runs until a test advances the clock,
 * runs the environment until idle or runs a loop. Most tests follow one path: read, change values,
 * let the write happen, then compare the file's exact text. The rest look at observers, the error
 * delegate, the size histogram and the log.
 */
#include "components/prefs/json_pref_store.h"

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "base/time/time.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace {

using base::test::TaskEnvironment;

// Matches the delay between the first unsaved change and the write, so the tests can step right up
// to it.
constexpr base::TimeDelta kCommitInterval = base::TimeDelta::FromSeconds(10);

class RecordingObserver : public PrefLayerObserver {
 public:
  void OnLayerValueChanged(std::string_view key) override {
    // Stored as a string because the view is not guaranteed to outlive the call.
    changed.emplace_back(key);
  }
  void OnLayerInitialized(bool succeeded) override {
    initialized.push_back(succeeded);
  }

  std::vector<std::string> changed;
  std::vector<bool> initialized;
};

// The marker tells an absent file from an empty one, which the "missing" and "empty" cases below
// rely on.
std::string ReadFile(const base::FilePath& path) {
  std::string contents;
  if (!base::ReadFileToString(path, &contents)) return "<missing>";
  return contents;
}

int FileMode(const base::FilePath& path) {
  // Stays -1 when the permissions can't be read, which equals no real mode and so fails the
  // comparison.
  int mode = -1;
  base::GetPosixFilePermissions(path, &mode);
  return mode;
}

class JsonPrefStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().Append(".yarnet.conf");
    bad_path_ = temp_dir_.GetPath().Append(".yarnet.bad");
  }

  // File work shares the main thread's task runner, which puts it under the control of env_ and
  // its mock clock.
  base::scoped_refptr<JsonPrefStore> MakeStore(const base::FilePath& path) {
    return base::MakeRefCounted<JsonPrefStore>(path,
                                               env_.GetMainThreadTaskRunner());
  }
  base::scoped_refptr<JsonPrefStore> MakeStore() { return MakeStore(path_); }

  // Sets the mode explicitly, so it does not depend on the umask of the process running the tests.
  void WriteFileWithMode(const base::FilePath& path, const std::string& text,
                         int mode) {
    ASSERT_TRUE(base::WriteFile(path, text));
    ASSERT_TRUE(base::SetPosixFilePermissions(path, mode));
  }

  TaskEnvironment env_{TaskEnvironment::TimeSource::MOCK_TIME};
  base::ScopedTempDir temp_dir_;
  base::FilePath path_;
  base::FilePath bad_path_;
};

// Every state the file can be found in, and what the store makes of it.
TEST_F(JsonPrefStoreTest, ReadClassifiesFileStates) {
  // A directory at the file's path stands for something that exists but can't be read, and it
  // works whatever user runs the test.
  enum class Setup { kNone, kText, kDirectory, kTextWithOlderBad };
  struct Case {
    const char* name;
    Setup setup;
    const char* text;
    PrefFileReadStatus status;
    bool read_only;
    const char* file_after;  // nullptr: unchanged.
    const char* bad_after;   // nullptr: no bad file.
  };
  const Case kCases[] = {
      {"missing", Setup::kNone, "", kNoFile, false, "<missing>", nullptr},
      {"object", Setup::kText, R"({"a":{"b":1}})", kReadOk, false, nullptr,
       nullptr},
      {"empty", Setup::kText, "", kJsonParse, false, "<missing>", ""},
      {"trailing comma", Setup::kText, R"({"a":1,})", kJsonParse, false,
       "<missing>", R"({"a":1,})"},
      {"array", Setup::kText, "[1,2]", kJsonType, true, nullptr, nullptr},
      {"string root", Setup::kText, R"("x")", kJsonType, true, nullptr,
       nullptr},
      {"unreadable", Setup::kDirectory, "", kFileOther, true, nullptr, nullptr},
      {"corrupt again", Setup::kTextWithOlderBad, "{oops", kJsonRepeat, false,
       "<missing>", "{oops"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Recursive because the "unreadable" case leaves a directory at this path. The bad file has to
    // go too, or the next corrupt case would give kJsonRepeat in place of kJsonParse.
    ASSERT_TRUE(base::DeletePathRecursively(path_));
    ASSERT_TRUE(base::DeleteFile(bad_path_));
    switch (c.setup) {
      case Setup::kNone:
        break;
      case Setup::kText:
        WriteFileWithMode(path_, c.text, 0644);
        break;
      case Setup::kDirectory:
        ASSERT_TRUE(base::CreateDirectory(path_));
        break;
      case Setup::kTextWithOlderBad:
        WriteFileWithMode(bad_path_, "older", 0600);
        WriteFileWithMode(path_, c.text, 0644);
        break;
    }

    auto store = MakeStore();
    RecordingObserver observer;
    store->AddObserver(&observer);
    EXPECT_FALSE(store->IsInitializationComplete());
    EXPECT_EQ(c.status, store->ReadPrefs());
    EXPECT_EQ(c.status, store->GetReadStatus());
    EXPECT_EQ(c.read_only, store->IsReadOnly());
    EXPECT_TRUE(store->IsInitializationComplete());
    // Initialization succeeds, exactly once, even for corrupt or unreadable files; the status is
    // what tells them apart.
    EXPECT_EQ(std::vector<bool>{true}, observer.initialized);

    if (c.setup == Setup::kDirectory) {
      EXPECT_TRUE(base::DirectoryExists(path_));
    } else {
      // A null file_after stands for the text the case started with.
      EXPECT_EQ(c.file_after ? c.file_after : c.text, ReadFile(path_));
    }
    if (c.bad_after) {
      EXPECT_EQ(c.bad_after, ReadFile(bad_path_));
      // The corrupt file was written as 0644, so this shows that moving it aside also tightened
      // the mode.
      EXPECT_EQ(0600, FileMode(bad_path_));
    } else {
      EXPECT_FALSE(base::PathExists(bad_path_));
    }
    if (c.status == kReadOk) {
      // Of the cases, "object" alone reads successfully, so its nested value can be checked
      // directly.
      EXPECT_EQ(1, store->GetValues().FindIntByDottedPath("a.b"));
    } else {
      EXPECT_TRUE(store->GetValues().empty());
    }

    // A change is written unless the store is read-only, and then the
    // file is left exactly as it was.
    store->SetValue("k", base::Value("v"), 0);
    store->CommitPendingWrite();
    env_.RunUntilIdle();
    if (c.read_only) {
      if (c.setup == Setup::kText) {
        EXPECT_EQ(c.text, ReadFile(path_));
      }
      const base::Value* value = nullptr;
      // Read-only concerns the file: the new value is still held in memory and can be read back.
      ASSERT_TRUE(store->GetValue("k", &value));
      EXPECT_EQ("v", value->GetString());
    } else {
      // The successful read keeps the old members beside the new one, whereas the other writable
      // cases start from an empty dictionary.
      const std::string expected =
          c.status == kReadOk ? R"({"a":{"b":1},"k":"v"})" : R"({"k":"v"})";
      EXPECT_EQ(expected, ReadFile(path_));
    }
    // The observer is a local declared after the store and so is destroyed first; it has to be
    // unregistered while both exist.
    store->RemoveObserver(&observer);
  }
}

TEST_F(JsonPrefStoreTest, MissingDirectoryLeavesStoreUninitialised) {
  const base::FilePath path =
      temp_dir_.GetPath().Append("absent").Append(".yarnet.conf");
  auto store = MakeStore(path);
  RecordingObserver observer;
  store->AddObserver(&observer);
  // The status is the same as for a missing file in an existing directory. What differs is that
  // initialization fails and the observer gets false.
  EXPECT_EQ(kNoFile, store->ReadPrefs());
  EXPECT_FALSE(store->IsInitializationComplete());
  EXPECT_FALSE(store->IsReadOnly());
  EXPECT_EQ(std::vector<bool>{false}, observer.initialized);

  // Values are still held; the write fails in the writer.
  store->SetValue("k", base::Value(1), 0);
  store->CommitPendingWrite();
  env_.RunUntilIdle();
  EXPECT_FALSE(base::PathExists(path));
  EXPECT_TRUE(store->GetValue("k", nullptr));

  // A later read, once the directory is there, completes the store.
  ASSERT_TRUE(base::CreateDirectory(path.DirName()));
  // Again kNoFile, but now the directory exists, so the same status completes the store.
  EXPECT_EQ(kNoFile, store->ReadPrefs());
  EXPECT_TRUE(store->IsInitializationComplete());
  store->RemoveObserver(&observer);
}

TEST_F(JsonPrefStoreTest, FirstChangeIsWrittenAfterTenSecondsWithMode0600) {
  auto store = MakeStore();
  ASSERT_EQ(kNoFile, store->ReadPrefs());
  store->SetValue("virtual-channel", base::Value("beta"), 0);

  // Stops at 9.999 seconds, when there must be no file yet; the next millisecond reaches the full
  // ten and triggers the write.
  env_.FastForwardBy(kCommitInterval - base::TimeDelta::FromMilliseconds(1));
  EXPECT_FALSE(base::PathExists(path_));
  env_.FastForwardBy(base::TimeDelta::FromMilliseconds(1));
  EXPECT_EQ(R"({"virtual-channel":"beta"})", ReadFile(path_));
  EXPECT_EQ(0600, FileMode(path_));
}

TEST_F(JsonPrefStoreTest, ChangesWithinOneIntervalMakeOneWrite) {
  auto store = MakeStore();
  ASSERT_EQ(kNoFile, store->ReadPrefs());
  store->SetValue("a", base::Value(1), 0);
  env_.FastForwardBy(base::TimeDelta::FromSeconds(5));
  // The second change at 5 seconds must not restart the timer. The write is due at 10 seconds,
  // counted from the first change, and carries both values.
  store->SetValue("b", base::Value(2), 0);
  env_.FastForwardBy(base::TimeDelta::FromSeconds(5));
  EXPECT_EQ(R"({"a":1,"b":2})", ReadFile(path_));

  // Nothing is left to write: a deleted file stays deleted.
  ASSERT_TRUE(base::DeleteFile(path_));
  env_.FastForwardBy(kCommitInterval * 2);
  EXPECT_FALSE(base::PathExists(path_));
}

TEST_F(JsonPrefStoreTest, CommitPendingWriteWritesAtOnceAndRepliesAfter) {
  auto store = MakeStore();
  ASSERT_EQ(kNoFile, store->ReadPrefs());
  store->SetValue("a.b", base::Value(true), 0);

  // Each callback records what the file holds when it runs, which shows that both come after the
  // write. The reply is posted last and quits the loop, so both have run by the time Run returns.
  std::string seen_by_done;
  std::string seen_by_reply;
  base::RunLoop run_loop;
  store->CommitPendingWrite(
      base::BindOnce(
          [](const base::FilePath& path, std::string* seen,
             base::OnceClosure quit) {
            *seen = ReadFile(path);
            std::move(quit).Run();
          },
          path_, &seen_by_reply, run_loop.QuitClosure()),
      base::BindOnce([](const base::FilePath& path,
                        std::string* seen) { *seen = ReadFile(path); },
                     path_, &seen_by_done));
  run_loop.Run();
  EXPECT_EQ(R"({"a":{"b":true}})", seen_by_done);
  EXPECT_EQ(R"({"a":{"b":true}})", seen_by_reply);
  EXPECT_FALSE(store->writer_for_testing().HasPendingWrite());
}

TEST_F(JsonPrefStoreTest, LossyChangeWaitsForOrdinaryWriteOrCommit) {
  auto store = MakeStore();
  ASSERT_EQ(kNoFile, store->ReadPrefs());
  store->SetValue("lossy", base::Value(1),
                  PersistentPrefStore::kLossyWriteFlag);
  // Three full intervals pass without a file, since a lossy change alone starts no timer.
  env_.FastForwardBy(kCommitInterval * 3);
  EXPECT_FALSE(base::PathExists(path_));

  store->SetValue("plain", base::Value(2), 0);
  env_.FastForwardBy(kCommitInterval);
  // The ordinary change started the timer, and writing the whole dictionary took the waiting lossy
  // value along.
  EXPECT_EQ(R"({"lossy":1,"plain":2})", ReadFile(path_));

  // After that write the lossy mark is clear again, so this change waits in turn until
  // CommitPendingWrite turns it into a real write.
  store->SetValue("lossy", base::Value(3),
                  PersistentPrefStore::kLossyWriteFlag);
  env_.FastForwardBy(kCommitInterval * 3);
  EXPECT_EQ(R"({"lossy":1,"plain":2})", ReadFile(path_));
  store->CommitPendingWrite();
  env_.RunUntilIdle();
  EXPECT_EQ(R"({"lossy":3,"plain":2})", ReadFile(path_));
}

TEST_F(JsonPrefStoreTest, ChangesReachObserversOnlyWhenSomethingChanged) {
  auto store = MakeStore();
  ASSERT_EQ(kNoFile, store->ReadPrefs());
  RecordingObserver observer;
  store->AddObserver(&observer);

  store->SetValue("a.b", base::Value("x"), 0);
  store->SetValue("a.b", base::Value("x"), 0);  // Equal: nothing.
  store->RemoveValue("missing", 0);             // Absent: nothing.
  store->SetValueSilently("c", base::Value(1), 0);
  store->RemoveSubtreeSilently("c");
  store->RemoveValue("a.b", 0);
  // The two entries are the first SetValue and the final RemoveValue. The silent calls on "c"
  // changed the store too but must leave no trace here.
  EXPECT_EQ((std::vector<std::string>{"a.b", "a.b"}), observer.changed);

  // Removing a.b also removed the object "a" it left empty.
  env_.FastForwardBy(kCommitInterval);
  EXPECT_EQ("{}", ReadFile(path_));
  store->RemoveObserver(&observer);
}

TEST_F(JsonPrefStoreTest, EqualValueSchedulesNoWrite) {
  WriteFileWithMode(path_, R"({"a":1})", 0600);
  auto store = MakeStore();
  ASSERT_EQ(kReadOk, store->ReadPrefs());
  store->SetValue("a", base::Value(1), 0);
  // Storing 1 over a 1 read from the file changes nothing, so the file would not be rewritten.
  EXPECT_FALSE(store->writer_for_testing().HasPendingWrite());
  store->SetValue("a", base::Value(1.0), 0);  // A double is another value.
  EXPECT_TRUE(store->writer_for_testing().HasPendingWrite());
  store->CommitPendingWrite();
  env_.RunUntilIdle();
  EXPECT_EQ(R"({"a":1.0})", ReadFile(path_));
}

TEST_F(JsonPrefStoreTest, MutableValueChangesAreWrittenWhenReported) {
  auto store = MakeStore();
  ASSERT_EQ(kNoFile, store->ReadPrefs());
  store->SetValue("list", base::Value(base::Value::List()), 0);
  base::Value* list = nullptr;
  ASSERT_TRUE(store->GetMutableValue("list", &list));
  // Edits the stored list in place, through a pointer into the store's dictionary.
  // ReportValueChanged then announces the edit and schedules the write.
  list->GetList().Append(7);
  store->ReportValueChanged("list", 0);
  store->CommitPendingWrite();
  env_.RunUntilIdle();
  EXPECT_EQ(R"({"list":[7]})", ReadFile(path_));
}

TEST_F(JsonPrefStoreTest, DestructionWritesPendingChanges) {
  {
    auto store = MakeStore();
    ASSERT_EQ(kNoFile, store->ReadPrefs());
    // One ordinary and one lossy change are left unsaved. Leaving the scope drops the last
    // reference, and the destructor has to commit both.
    store->SetValue("a", base::Value("x"), 0);
    store->SetValue("l", base::Value(2), PersistentPrefStore::kLossyWriteFlag);
  }
  // The destructor posts the write to the task runner, so the file appears once the queue has run,
  // after the store is gone.
  env_.RunUntilIdle();
  EXPECT_EQ(R"({"a":"x","l":2})", ReadFile(path_));
}

TEST_F(JsonPrefStoreTest, ReadPrefsAsyncReportsThroughDelegate) {
  class Delegate : public PersistentPrefStore::ReadErrorDelegate {
   public:
    // The store takes ownership of the delegate, so the results go into a vector owned by the
    // test, which can still be read later.
    explicit Delegate(std::vector<PrefFileReadStatus>* errors)
        : errors_(errors) {}
    void OnError(PrefFileReadStatus status) override {
      errors_->push_back(status);
    }

   private:
    std::vector<PrefFileReadStatus>* errors_;
  };

  // Valid JSON with the wrong root: it parses, is left in place and gives kJsonType.
  WriteFileWithMode(path_, "[]", 0600);
  auto store = MakeStore();
  RecordingObserver observer;
  store->AddObserver(&observer);
  std::vector<PrefFileReadStatus> errors;
  store->ReadPrefsAsync(std::make_unique<Delegate>(&errors));
  // The read has just been posted, so neither the delegate nor the observer can have been called
  // yet.
  EXPECT_FALSE(store->IsInitializationComplete());
  env_.RunUntilIdle();
  EXPECT_TRUE(store->IsInitializationComplete());
  EXPECT_EQ(std::vector<PrefFileReadStatus>{kJsonType}, errors);
  EXPECT_EQ(std::vector<bool>{true}, observer.initialized);
  store->RemoveObserver(&observer);
}

TEST_F(JsonPrefStoreTest, ReadSizeHistogramNamesTheFile) {
  struct Case {
    const char* file_name;
    const char* histogram;
  };
  // The space in "Local State" turns into an underscore. The doubled dot in the first name is the
  // prefix's own dot followed by the one that starts the file name.
  const Case kCases[] = {
      {".yarnet.conf", "Settings.JsonDataReadSizeKilobytes..yarnet.conf"},
      {"Local State", "Settings.JsonDataReadSizeKilobytes.Local_State"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file_name);
    const base::FilePath path = temp_dir_.GetPath().Append(c.file_name);
    // 2.5 KiB counts as 2.
    const std::string text = R"({"k":")" + std::string(2560 - 8, 'x') + "\"}";
    // The JSON around the filler takes 8 bytes, six before and two after, so 2552 + 8 = 2560, and
    // 2560 / 1024 rounds down to 2.
    ASSERT_EQ(2560u, text.size());
    WriteFileWithMode(path, text, 0600);
    // Created before the store, so the sample recorded during ReadPrefs falls within what it
    // counts.
    base::HistogramTester histograms;
    auto store = MakeStore(path);
    ASSERT_EQ(kReadOk, store->ReadPrefs());
    histograms.ExpectUniqueSample(c.histogram, 2, 1);

    // A file that is not read successfully records nothing.
    WriteFileWithMode(path, "[]", 0600);
    auto other = MakeStore(path);
    ASSERT_EQ(kJsonType, other->ReadPrefs());
    // Still the one sample from the first store: a root that isn't an object ends in kJsonType,
    // and the size is recorded for kReadOk alone.
    histograms.ExpectTotalCount(c.histogram, 1);
  }
}

// The file holds credentials: nothing the store logs may quote a value.
TEST_F(JsonPrefStoreTest, NoValueReachesTheLog) {
  // Declared outside the capture's scope, so the lines can be checked after capturing has ended
  // and failure messages don't mix with it.
  std::vector<std::string> lines;
  {
    base::test::ScopedLogCapture log;

    // A corrupt file holding a secret.
    WriteFileWithMode(path_, R"({"pkcs8-rsa-private-key":"SECRET1",})", 0600);
    auto store = MakeStore();
    EXPECT_EQ(kJsonParse, store->ReadPrefs());
    // A write that fails (the directory is gone).
    store->SetValue("pkcs8-rsa-private-key", base::Value("SECRET2"), 0);
    // The read has succeeded in finding the directory by now, so deleting it here makes the write
    // fail, not the initialization.
    ASSERT_TRUE(temp_dir_.Delete());
    store->CommitPendingWrite();
    env_.RunUntilIdle();
    lines = log.messages();
  }
  EXPECT_FALSE(lines.empty());  // The failed write was logged.
  for (const std::string& line : lines) {
    // The shared prefix covers both secrets, the one in the corrupt file and the one in the failed
    // write.
    EXPECT_EQ(std::string::npos, line.find("SECRET")) << line;
  }
}

}  // namespace
