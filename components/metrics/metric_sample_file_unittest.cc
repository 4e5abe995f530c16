/*
 * Builds sample files byte by byte and checks which records a collection returns, what it logs and
 * what it leaves in the file. LengthField and Record make the input; Parse hands one bare record
 * body to the parser, while ReadAll runs a whole collection over path_. Both turn samples into
 * text through Describe, so an expectation is a plain string. Fixture tests work in a fresh
 * temporary directory and read the file back with Contents, since emptying the file and leaving it
 * alone are both results that callers depend on.
 */
#include "components/metrics/metric_sample_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

// Lowest byte first: 2000 is 0x7D0 and gives D0 07 00 00. The cast keeps the low eight bits of
// each shifted value.
std::string LengthField(uint32_t length) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>(length >> (8 * i));
  return out;
}

// A whole record: length, keyword, NUL, value, NUL.
std::string Record(const std::string& keyword, const std::string& value) {
  const std::string body = keyword + '\0' + value + '\0';
  // The length counts its own four bytes: "crash" and "kernel" make a body of 5 + 1 + 6 + 1 = 13
  // bytes and a length of 17.
  return LengthField(static_cast<uint32_t>(body.size() + 4)) + body;
}

// What a sample reads as, for comparing.
std::string Describe(const MetricSample& s) {
  switch (s.kind()) {
    case MetricSample::CRASH:
      return "crash " + s.name();
    case MetricSample::USER_ACTION:
      return "action " + s.name();
    case MetricSample::HISTOGRAM:
      return "histogram " + s.name() + " " + std::to_string(s.Sample()) + " " +
             std::to_string(s.Min()) + " " + std::to_string(s.Max()) + " " +
             std::to_string(s.BucketCount());
    // Min and BucketCount are left out because they are fatal on a linear histogram; reading them
    // here would end the test process.
    case MetricSample::LINEAR_HISTOGRAM:
      return "linear " + s.name() + " " + std::to_string(s.Sample()) + " " +
             std::to_string(s.Max());
    case MetricSample::SPARSE_HISTOGRAM:
      return "sparse " + s.name() + " " + std::to_string(s.Sample());
  }
  return "?";
}

std::string Parse(const std::string& body) {
  std::unique_ptr<MetricSample> sample = ParseMetricSample(body);
  return sample ? Describe(*sample) : "<none>";
}

TEST(ParseMetricSampleTest, Records) {
  // A string that really holds one NUL. A "\0" literal would count as an empty C string and add
  // nothing to the bodies below.
  const std::string nul(1, '\0');
  struct Case {
    std::string body;
    std::string expected;
  };
  // Among the refused bodies, a double space or a missing name spoils the field list, 2147483648
  // is one more than a 32-bit signed int holds, and the closing NUL may be absent or an extra one
  // may sit inside the value. The keyword has to match whole, so "histogramx" fails, yet spaces
  // around "useraction" and whitespace around its name are trimmed.
  const Case cases[] = {
      {"histogram" + nul + "n 5 1 100 50" + nul, "histogram n 5 1 100 50"},
      {"histogram" + nul + "n 5 1  100 50" + nul, "<none>"},
      {"histogram" + nul + "n 5 1 100" + nul, "<none>"},
      {"histogram" + nul + " 5 1 100 50" + nul, "<none>"},
      {"histogram" + nul + "n 5 1 100 5x" + nul, "<none>"},
      {"histogram" + nul + "n 2147483648 1 100 50" + nul, "<none>"},
      {"histogram" + nul + "n -5 1 100 50" + nul, "histogram n -5 1 100 50"},
      {"linearhistogram" + nul + "n 3 10" + nul, "linear n 3 10"},
      {"sparsehistogram" + nul + "n 77" + nul, "sparse n 77"},
      {"sparsehistogram" + nul + "n 77 1" + nul, "<none>"},
      {"crash" + nul + "kernel" + nul, "crash kernel"},
      {"crash" + nul + "kernel", "<none>"},
      {" useraction " + nul + " Dock.Undock\n" + nul, "action Dock.Undock"},
      {"histogramx" + nul + "n 5 1 100 50" + nul, "<none>"},
      {"crash" + nul + "a" + nul + "b" + nul, "<none>"},
      {"", "<none>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.body), c.expected) << c.expected;
  }
}

TEST(ParseMetricSampleTest, AccessorsOfAnotherKindAreFatal) {
  std::unique_ptr<MetricSample> crash = MetricSample::CrashSample("user");
  // EXPECT_DEATH makes the call in a child process, so this process carries on with the next
  // check. The empty pattern accepts whatever message the child prints.
  EXPECT_DEATH(crash->Sample(), "");
  std::unique_ptr<MetricSample> linear =
      MetricSample::LinearHistogramSample("n", 1, 2);
  EXPECT_DEATH(linear->Min(), "");
  EXPECT_DEATH(linear->BucketCount(), "");
}

class MetricSampleFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    // Names the file without creating it. Each test makes what it needs there, and the
    // missing-file test relies on the path being free.
    path_ = dir_.GetPath().Append("kpx-events");
  }

  // The default owner is the effective user of the test, who also owns the files it writes, so the
  // owner check passes unless a test hands in another uid.
  std::vector<std::string> ReadAll(uid_t owner = geteuid()) {
    std::vector<std::unique_ptr<MetricSample>> samples;
    ReadMetricSamplesAndTruncate(path_, owner, &samples);
    std::vector<std::string> out;
    for (const auto& s : samples) out.push_back(Describe(*s));
    return out;
  }

  std::string Contents(const base::FilePath& path) {
    std::string contents;
    // Keeps a missing file apart from an empty one, which reads as "".
    if (!base::ReadFileToString(path, &contents)) return "<missing>";
    return contents;
  }

  base::ScopedTempDir dir_;
  base::FilePath path_;
};

TEST_F(MetricSampleFileTest, ReadsEveryRecordAndEmptiesTheFile) {
  // A record of exactly 2000 bytes, 4 of length and 1996 of filler. Samples are expected from the
  // records after it, so the reader has to step over it by its length.
  const std::string skipped = LengthField(2000) + std::string(1996, 'x');
  ASSERT_TRUE(base::WriteFile(path_, Record("crash", "kernel") + skipped +
                                         Record("histogram", "n 5 1 100 50") +
                                         Record("bogus", "x") +
                                         Record("useraction", "A.B") +
                                         // The file ends inside this record.
                                         Record("crash", "user").substr(0, 9)));
  // The filler, the unknown keyword and the cut record give no sample. Of the cut record's 15
  // bytes 9 are present: the length and "crash" without its NUL.
  EXPECT_EQ(ReadAll(),
            (std::vector<std::string>{"crash kernel", "histogram n 5 1 100 50",
                                      "action A.B"}));
  EXPECT_EQ(Contents(path_), "");
}

// A length includes its own four bytes, so 3 cannot lead to a next record. The walk ends there,
// and the second crash is lost although its bytes are whole.
TEST_F(MetricSampleFileTest, ALengthBelowFourStopsAndLosesTheRest) {
  ASSERT_TRUE(base::WriteFile(
      path_, Record("crash", "a") + LengthField(3) + Record("crash", "b")));
  EXPECT_EQ(ReadAll(), std::vector<std::string>{"crash a"});
  EXPECT_EQ(Contents(path_), "");
}

TEST_F(MetricSampleFileTest, MissingAndEmptyFilesStayAsTheyAre) {
  EXPECT_TRUE(ReadAll().empty());
  // A collection must not create the file it fails to find.
  EXPECT_FALSE(base::PathExists(path_));
  ASSERT_TRUE(base::WriteFile(path_, ""));
  EXPECT_TRUE(ReadAll().empty());
  EXPECT_EQ(Contents(path_), "");
}

TEST_F(MetricSampleFileTest, OnlyARegularFileIsReadOrTruncated) {
  // A link to another file (the preference file, say) is not followed.
  const base::FilePath victim = dir_.GetPath().Append(".yarnet.conf");
  const std::string precious = Record("crash", "not mine");
  ASSERT_TRUE(base::WriteFile(victim, precious));
  ASSERT_EQ(symlink(victim.value().c_str(), path_.value().c_str()), 0);
  {
    // The capture lives for this block alone, so the single record counted below belongs to the
    // link and not to the FIFO or directory that follows.
    base::test::ScopedLogCapture log;
    EXPECT_TRUE(ReadAll().empty());
    EXPECT_EQ(log.records().size(), 1u);
  }
  EXPECT_EQ(Contents(victim), precious);
  ASSERT_TRUE(base::DeleteFile(path_));

  // A FIFO would block a reader; a directory cannot be read.
  ASSERT_EQ(mkfifo(path_.value().c_str(), 0600), 0);
  {
    base::test::ScopedLogCapture log;
    EXPECT_TRUE(ReadAll().empty());
    EXPECT_EQ(log.CountContaining("is not a regular file; left alone"), 1u);
  }
  ASSERT_TRUE(base::DeleteFile(path_));
  ASSERT_TRUE(base::CreateDirectory(path_));
  base::test::ScopedLogCapture log;
  EXPECT_TRUE(ReadAll().empty());
  EXPECT_EQ(log.records().size(), 1u);
}

TEST_F(MetricSampleFileTest, OneCollectionIsCapped) {
  struct Case {
    const char* what;
    std::string record;
    size_t count;
    size_t expected;
  };
  // The value is 977 + 2 = 979 bytes; with 15 of keyword, two NULs and the 4-byte length the
  // record comes to 1,000.
  const std::string big_value = std::string(977, 'n') + " 1";
  // Both cases write more than the cap allows. The record that reaches the byte cap is still
  // returned, hence the rounding up: a cap of 2,500 bytes would give (2500 + 999) / 1000 = 3
  // records.
  const Case cases[] = {
      {"records", Record("crash", "k"), kMaxMetricSamplesPerCollection + 5,
       kMaxMetricSamplesPerCollection},
      // Each record is exactly 1,000 bytes.
      {"bytes", Record("sparsehistogram", big_value), 1100,
       (kMaxMetricSampleBytesPerCollection + 999) / 1000},
  };
  // The expected count above divides by this size, so a change to the keyword or value has to keep
  // the two in step.
  ASSERT_EQ(cases[1].record.size(), 1000u);
  for (const Case& c : cases) {
    std::string contents;
    for (size_t i = 0; i < c.count; ++i) contents += c.record;
    ASSERT_TRUE(base::WriteFile(path_, contents));
    // A new capture for each case; a shared one would count the first case's warning again in the
    // second.
    base::test::ScopedLogCapture log;
    EXPECT_EQ(ReadAll().size(), c.expected) << c.what;
    EXPECT_EQ(log.CountContaining("the rest is dropped"), 1u) << c.what;
    // Records past the cap are lost, not kept for the next collection.
    EXPECT_EQ(Contents(path_), "") << c.what;
  }
}

// A hard link to another file (the preference file, say) planted under the
// sample file's name, or a file of another user moved there: neither is
// read nor emptied.
TEST_F(MetricSampleFileTest, AFileWithAnotherNameOrOwnerIsLeftAlone) {
  const std::string precious = Record("crash", "not mine");
  const base::FilePath victim = dir_.GetPath().Append(".yarnet.conf");
  ASSERT_TRUE(base::WriteFile(victim, precious));
  ASSERT_EQ(link(victim.value().c_str(), path_.value().c_str()), 0);
  {
    base::test::ScopedLogCapture log;
    EXPECT_TRUE(ReadAll().empty());
    EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                             "The metrics sample file " + path_.value() +
                                 " has 2 links; left alone"));
  }
  EXPECT_EQ(Contents(victim), precious);
  // Removes the planted name, so that the next write creates a new file with one link instead of
  // writing into the victim.
  ASSERT_TRUE(base::DeleteFile(path_));

  ASSERT_TRUE(base::WriteFile(path_, precious));
  // The expected owner is changed rather than the file's, because giving a file to another user
  // needs privileges. No account with this id has to exist.
  const uid_t other = geteuid() + 1;
  {
    base::test::ScopedLogCapture log;
    EXPECT_TRUE(ReadAll(other).empty());
    EXPECT_TRUE(log.Contains(
        logging::LOGGING_WARNING,
        "The metrics sample file " + path_.value() + " belongs to user " +
            std::to_string(geteuid()) + ", not " + std::to_string(other) +
            "; left alone"));
  }
  EXPECT_EQ(Contents(path_), precious);
  // The file of the daemon's own user, under one name, is read.
  EXPECT_EQ(ReadAll(), std::vector<std::string>{"crash not mine"});
}

// A writer appends a record in two writes under the lock. A collection
// that comes meanwhile does not wait for the lock (the daemon's shutdown
// waits for the collection), and neither reads the half record nor
// empties the file, which would lose the record: it leaves the file to
// the next collection.
TEST_F(MetricSampleFileTest, AWriterHoldingTheLockDefersTheCollection) {
  const std::string record = Record("crash", "kernel");
  ASSERT_TRUE(base::WriteFile(path_, Record("crash", "user")));
  const int writer =
      open(path_.value().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // A flock lock belongs to the open file description, so it also holds off a collection in this
  // same process that opens the path anew.
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  // Six of the record's 17 bytes: the length field and "cr".
  ASSERT_EQ(write(writer, record.data(), 6), 6);

  base::test::ScopedLogCapture log;
  // Starts out non-empty, so that an empty result below proves the collection ran and returned
  // nothing.
  std::vector<std::string> read{"<not read>"};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    read = ReadAll();
    done = true;
  });
  // A reader that waits for the lock would wait for ever: release it after
  // a long while, so that the test ends and says so.
  for (int i = 0; i < 1000 && !done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool waited = !done;
  if (waited) flock(writer, LOCK_UN);
  // The join comes before the assertion, which may return from the test: destroying a thread that
  // is still joinable ends the process. It also makes |read| readable from this thread.
  reader.join();
  ASSERT_FALSE(waited) << "the collection waited for the writer's lock";
  EXPECT_TRUE(read.empty());
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "The metrics sample file " + path_.value() +
                               " is locked by a writer; it is read at the "
                               "next collection"));
  // The whole record in front stays as well, although it could have been read on its own.
  EXPECT_EQ(Contents(path_), Record("crash", "user") + record.substr(0, 6));

  // The last 11 bytes complete the record. O_APPEND puts them at the end of the file, right after
  // the first six.
  ASSERT_EQ(write(writer, record.data() + 6, record.size() - 6),
            static_cast<ssize_t>(record.size() - 6));
  ASSERT_EQ(flock(writer, LOCK_UN), 0);
  close(writer);
  EXPECT_EQ(ReadAll(),
            (std::vector<std::string>{"crash user", "crash kernel"}));
  EXPECT_EQ(Contents(path_), "");
}

TEST_F(MetricSampleFileTest, TheLockIsReleasedAfterReading) {
  ASSERT_TRUE(base::WriteFile(path_, Record("crash", "k")));
  EXPECT_EQ(ReadAll().size(), 1u);
  const int fd = open(path_.value().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A second description gets the lock only if the collection has let go of its own. LOCK_NB turns
  // a lock still held into a failure instead of a hang.
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

}  // namespace
}  // namespace ondrel
