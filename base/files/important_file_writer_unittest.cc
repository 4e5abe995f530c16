/*
 * Checks atomic replacement against a real temporary directory, and the batching around it under a
 * mocked clock. The first fixture calls the static write directly and looks at content, mode,
 * leftovers and histograms; one of its tests also kills a forked writer repeatedly. The second
 * builds writers whose timers and posted tasks advance only when the test moves time or drains the
 * queue, so it can look at the state before and after each step. Small serializers stand in for
 * the owner of the data and record how they were called.
 */
#include "base/files/important_file_writer.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/thread_pool.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "base/json/json_writer.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Needs no task environment, because the static write does all its work on the calling thread.
class ImportantFileWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().Append("prefs.json");
  }

  std::string Contents() const {
    std::string contents;
    EXPECT_TRUE(ReadFileToString(path_, &contents));
    return contents;
  }

  mode_t Mode() const {
    struct stat st;
    // Masks out the file type, so a regular file's 0100600 compares as 0600.
    EXPECT_EQ(stat(path_.value().c_str(), &st), 0);
    return st.st_mode & 07777;
  }

  // Directories are counted too, so a directory placed at path_ counts as one entry and a leftover
  // temporary file would make it two. The false argument keeps the enumeration out of
  // subdirectories.
  size_t EntriesInDir() const {
    FileEnumerator entries(temp_dir_.GetPath(), false,
                           FileEnumerator::FILES | FileEnumerator::DIRECTORIES);
    size_t count = 0;
    while (!entries.Next().empty()) {
      ++count;
    }
    return count;
  }

  ScopedTempDir temp_dir_;
  FilePath path_;
};

TEST_F(ImportantFileWriterTest, WritesAndReplacesWithoutLeftovers) {
  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(path_, "first"));
  EXPECT_EQ(Contents(), "first");
  EXPECT_EQ(Mode(), 0600u);  // a new file is private
  // Empty data is a real write: the file ends up with zero length and is not removed.
  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(path_, ""));
  EXPECT_EQ(Contents(), "");
  EXPECT_EQ(EntriesInDir(), 1u);  // no temporary file left behind
}

TEST_F(ImportantFileWriterTest, KeepsTheExistingMode) {
  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(path_, "a"));
  // New files get 0600, so finding 0644 after the second write shows that the mode came from the
  // replaced file.
  ASSERT_EQ(chmod(path_.value().c_str(), 0644), 0);
  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(path_, "b"));
  EXPECT_EQ(Mode(), 0644u);
}

TEST_F(ImportantFileWriterTest, RecordsHistogramsUnderTheSuffix) {
  HistogramTester histograms;
  ASSERT_TRUE(
      ImportantFileWriter::WriteFileAtomically(path_, "a", "Local_State"));
  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(path_, "b"));
  histograms.ExpectTotalCount("ImportantFile.TimeToWrite.Local_State", 1);
  histograms.ExpectTotalCount("ImportantFile.TimeToWrite", 1);

  // With a directory as the target, the temporary file is created, written, flushed and closed,
  // and only the rename fails. That gives exactly one sample, with value 4.
  const FilePath dir = temp_dir_.GetPath().Append("dir");
  ASSERT_TRUE(CreateDirectory(dir));
  EXPECT_FALSE(
      ImportantFileWriter::WriteFileAtomically(dir, "x", "Preferences"));
  histograms.ExpectUniqueSample("ImportantFile.TempFileFailures.Preferences",
                                /*renaming*/ 4, 1);
}

TEST_F(ImportantFileWriterTest, FailureLeavesNothing) {
  // Fails at the first step, since no temporary file can be created in a directory that does not
  // exist.
  const FilePath in_missing_dir =
      temp_dir_.GetPath().Append("missing").Append("prefs.json");
  EXPECT_FALSE(
      ImportantFileWriter::WriteFileAtomically(in_missing_dir, "data"));
  // A directory in the way cannot be replaced; the temporary file goes.
  ASSERT_TRUE(CreateDirectory(path_));
  EXPECT_FALSE(ImportantFileWriter::WriteFileAtomically(path_, "data"));
  EXPECT_TRUE(DirectoryExists(path_));
  // The one entry is the directory itself.
  EXPECT_EQ(EntriesInDir(), 1u);
}

// The 2000 entries take about 54 bytes each (40 of value, the rest key and punctuation), nearly
// 109,000 in all and above the 102,400 the test asks for. The generation picks the fill letter: 0
// gives 'a', 1 gives 'b'.
std::string Document(int generation) {
  Value::Dict dict;
  dict.Set("generation", generation);
  for (int i = 0; i < 2000; ++i) {
    dict.SetByDottedPath("entries.item_" + std::to_string(i),
                         std::string(40, static_cast<char>('a' + generation)));
  }
  std::string json;
  JSONWriter::Write(dict, &json);
  return json;
}

// A writer killed at any point of a write leaves one whole document.
TEST_F(ImportantFileWriterTest, KilledWriterLeavesOldOrNewContent) {
  // Both documents have the same length, so a mix of the two could not be told by size; the whole
  // content has to be compared.
  const std::string docs[] = {Document(0), Document(1)};
  ASSERT_GT(docs[0].size(), 100u * 1024);
  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(path_, docs[0]));

  // Each round starts from whatever the previous kill left, so the property is checked over a
  // chain of interrupted writers.
  for (int round = 0; round < 12; ++round) {
    // The child sends one byte through this pipe after each write call, which tells the parent
    // when to strike.
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      // The bound ends the child even if the kill never comes.
      for (int n = 0; n < 10000; ++n) {
        ImportantFileWriter::WriteFileAtomically(path_, docs[n % 2]);
        if (write(progress[1], "x", 1) != 1) {
          break;
        }
      }
      // Leaves without returning into the test, where the child's copy of the fixture would delete
      // the directory it shares with the parent.
      _exit(0);
    }
    // With the parent's write end closed, read returns 0 if the child dies early, and the
    // assertion fails instead of blocking forever.
    close(progress[1]);
    // Let a few writes finish, then kill the writer in the middle of the
    // next one (or between two).
    char byte;
    // Waits for 1, 2 or 3 writes in turn: round 0 waits for one, round 2 for three, round 3 for
    // one again.
    for (int done = 0; done < 1 + round % 3; ++done) {
      ASSERT_EQ(read(progress[0], &byte, 1), 1);
    }
    kill(child, SIGKILL);
    int status = 0;
    // Reaping the child first ensures that no rename can still happen while the file is read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(progress[0]);

    // Entries are not counted here, since a killed writer has no chance to remove its temporary
    // file.
    std::string left = Contents();
    EXPECT_TRUE(left == docs[0] || left == docs[1])
        << "round " << round << ": " << left.size() << " bytes";
    std::optional<Value> parsed = JSONReader::Read(left);
    ASSERT_TRUE(parsed) << "round " << round;
  }
}

// A serializer whose text the test sets; counts its calls.
class TestSerializer : public ImportantFileWriter::DataSerializer {
 public:
  bool SerializeData(std::string* data) override {
    ++calls;
    // Taken before the text is assigned, because the assignment could itself enlarge the capacity.
    reserved = data->capacity();
    if (!result) {
      return false;
    }
    *data = text;
    return true;
  }

  std::string text = "{}";
  bool result = true;
  int calls = 0;
  size_t reserved = 0;
};

class ImportantFileWriterScheduleTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().Append("prefs.json");
  }

  // Unlike the other fixture's version, a missing file is an expected answer here: nullopt means
  // nothing was written yet, which differs from an empty file.
  std::optional<std::string> Contents() const {
    std::string contents;
    if (!ReadFileToString(path_, &contents)) {
      return std::nullopt;
    }
    return contents;
  }

  // Declared first, so it is built before and destroyed after the other members. It provides the
  // current default task runner, and its clock moves only when a test advances it.
  test::TaskEnvironment task_environment_{
      test::TaskEnvironment::TimeSource::MOCK_TIME};
  ScopedTempDir temp_dir_;
  FilePath path_;
};

TEST_F(ImportantFileWriterScheduleTest, WriteNowWritesOnTheFileTaskRunner) {
  // The test's own sequence doubles as the file task runner, so a posted write waits until the
  // test runs the queue.
  ImportantFileWriter writer(path_,
                             SequencedTaskRunner::GetCurrentDefault());
  EXPECT_EQ(writer.commit_interval(), TimeDelta::FromSeconds(10));
  writer.WriteNow("now");
  EXPECT_FALSE(writer.HasPendingWrite());
  EXPECT_EQ(Contents(), std::nullopt);  // posted, not yet run
  task_environment_.RunUntilIdle();
  EXPECT_EQ(Contents(), "now");
}

// Changes within the commit interval are written together, at the end of
// the interval that the first change started.
TEST_F(ImportantFileWriterScheduleTest, ChangesWithinTheIntervalMakeOneWrite) {
  ImportantFileWriter writer(path_,
                             SequencedTaskRunner::GetCurrentDefault());
  TestSerializer serializer;
  serializer.text = "first";
  writer.ScheduleWrite(&serializer);
  EXPECT_TRUE(writer.HasPendingWrite());
  // The interval began at 0 s, so scheduling again at 5 s must leave the deadline at 10 s. The
  // checks below fall at 9.999 s, where nothing has happened, and at 10 s, where the later text is
  // written.
  task_environment_.FastForwardBy(TimeDelta::FromSeconds(5));
  serializer.text = "second";
  writer.ScheduleWrite(&serializer);  // the running timer is kept
  task_environment_.FastForwardBy(TimeDelta::FromSeconds(5) -
                                  TimeDelta::FromMilliseconds(1));
  EXPECT_EQ(Contents(), std::nullopt);
  EXPECT_EQ(serializer.calls, 0);
  task_environment_.FastForwardBy(TimeDelta::FromMilliseconds(1));
  EXPECT_EQ(Contents(), "second");
  EXPECT_EQ(serializer.calls, 1);
  EXPECT_FALSE(writer.HasPendingWrite());

  // Three more intervals pass without a call, so the timer does not repeat.
  task_environment_.FastForwardBy(TimeDelta::FromSeconds(30));
  EXPECT_EQ(serializer.calls, 1);  // nothing more was scheduled
}

TEST_F(ImportantFileWriterScheduleTest, DoScheduledWriteWritesAtOnce) {
  ImportantFileWriter writer(path_, SequencedTaskRunner::GetCurrentDefault(),
                             TimeDelta::FromSeconds(60));
  TestSerializer serializer;
  writer.ScheduleWrite(&serializer);
  writer.DoScheduledWrite();
  EXPECT_FALSE(writer.HasPendingWrite());
  task_environment_.RunUntilIdle();
  EXPECT_EQ(Contents(), "{}");
  // Passes the moment the original timer would have fired; a second call here would mean it was
  // left running.
  task_environment_.FastForwardBy(TimeDelta::FromSeconds(60));
  EXPECT_EQ(serializer.calls, 1);
}

TEST_F(ImportantFileWriterScheduleTest, FailedSerializationWritesNothing) {
  ImportantFileWriter writer(path_,
                             SequencedTaskRunner::GetCurrentDefault());
  TestSerializer serializer;
  serializer.result = false;
  writer.ScheduleWrite(&serializer);
  // Serialization is tried once at the deadline, and its failure ends the pending state instead of
  // leaving the write scheduled.
  task_environment_.FastForwardBy(TimeDelta::FromSeconds(10));
  EXPECT_EQ(serializer.calls, 1);
  EXPECT_EQ(Contents(), std::nullopt);
  EXPECT_FALSE(writer.HasPendingWrite());
}

TEST_F(ImportantFileWriterScheduleTest, ReservesThePreviousSizePlusSlack) {
  ImportantFileWriter writer(path_,
                             SequencedTaskRunner::GetCurrentDefault());
  TestSerializer serializer;
  writer.set_previous_data_size(5000);
  writer.ScheduleWrite(&serializer);
  writer.DoScheduledWrite();
  // 5000 + 1024 = 6024; the check is a lower bound because a string may allocate more than was
  // asked for.
  EXPECT_GE(serializer.reserved, 6024u);
  // The size set by hand is replaced by that of the text just serialized, before the posted write
  // has run.
  EXPECT_EQ(writer.previous_data_size(), 2u);  // "{}"
  task_environment_.RunUntilIdle();
}

TEST_F(ImportantFileWriterScheduleTest, NextWriteCallbacksRunOnceAroundTheWrite) {
  ImportantFileWriter writer(path_,
                             SequencedTaskRunner::GetCurrentDefault());
  std::vector<std::string> events;
  // The before callback looks for the file, so a plain "before" in the events proves that it ran
  // ahead of the write.
  writer.RegisterOnNextWriteCallbacks(
      BindOnce(
          [](std::vector<std::string>* events, const FilePath* path) {
            events->push_back(PathExists(*path) ? "before: file exists"
                                                : "before");
          },
          &events, &path_),
      BindOnce(
          [](std::vector<std::string>* events, bool success) {
            events->push_back(success ? "after: ok" : "after: failed");
          },
          &events));
  // The first write takes both callbacks along when it is posted, although neither task has run by
  // the time the second is queued.
  writer.WriteNow("one");
  writer.WriteNow("two");  // no callbacks registered for this one
  task_environment_.RunUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after: ok"}));
  EXPECT_EQ(Contents(), "two");

  // A failed write reports false.
  ImportantFileWriter into_dir(temp_dir_.GetPath(),
                               SequencedTaskRunner::GetCurrentDefault());
  // Starts as true, so a false at the end can only come from the callback. The target is a
  // directory, which makes the rename fail, and the null before callback is simply skipped.
  bool result = true;
  into_dir.RegisterOnNextWriteCallbacks(
      OnceClosure(), BindOnce([](bool* out, bool ok) { *out = ok; }, &result));
  into_dir.WriteNow("x");
  task_environment_.RunUntilIdle();
  EXPECT_FALSE(result);
}

// The producer of a background serializer runs on the file task runner.
class BackgroundSerializer
    : public ImportantFileWriter::BackgroundDataSerializer {
 public:
  explicit BackgroundSerializer(scoped_refptr<SequencedTaskRunner> runner)
      : runner_(std::move(runner)) {}

  ImportantFileWriter::BackgroundDataProducerCallback
  GetSerializedDataProducerForBackgroundSequence() override {
    // The producer keeps a reference to the runner but only a raw pointer to the flag, so this
    // serializer must stay alive until the producer has run.
    return BindOnce(
        [](scoped_refptr<SequencedTaskRunner> runner, bool* on_runner) {
          *on_runner = runner->RunsTasksInCurrentSequence();
          return std::optional<std::string>("background");
        },
        runner_, &produced_on_file_runner);
  }

  bool produced_on_file_runner = false;

 private:
  scoped_refptr<SequencedTaskRunner> runner_;
};

TEST_F(ImportantFileWriterScheduleTest, BackgroundProducerRunsOnTheFileTaskRunner) {
  // A separate thread pool sequence, so that producing on the test's own sequence would be
  // noticed; MayBlock is there for the file operations.
  scoped_refptr<SequencedTaskRunner> file_runner =
      ThreadPool::CreateSequencedTaskRunner({MayBlock()});
  ImportantFileWriter writer(path_, file_runner);
  BackgroundSerializer serializer(file_runner);
  writer.ScheduleWriteWithBackgroundDataSerializer(&serializer);
  EXPECT_TRUE(writer.HasPendingWrite());
  task_environment_.FastForwardBy(TimeDelta::FromSeconds(10));
  // Waits for the pool to finish before the file and the flag are read from the test's thread.
  task_environment_.RunUntilIdle();
  EXPECT_EQ(Contents(), "background");
  EXPECT_TRUE(serializer.produced_on_file_runner);
}

TEST_F(ImportantFileWriterScheduleTest, HistogramSuffix) {
  HistogramTester histograms;
  // Selects the constructor without an interval; the suffix must travel from the writer through
  // the posted task to the histogram name.
  ImportantFileWriter writer(path_, SequencedTaskRunner::GetCurrentDefault(),
                             "Local_State");
  writer.WriteNow("x");
  task_environment_.RunUntilIdle();
  histograms.ExpectTotalCount("ImportantFile.TimeToWrite.Local_State", 1);
}

}  // namespace
}  // namespace base
