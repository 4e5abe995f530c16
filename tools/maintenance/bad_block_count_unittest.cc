/*
 * Checks parsing, printing and failure reporting on ordinary files in a temporary directory, so no
 * flash hardware is needed. A test writes node files whose content tells FakeStats what to answer;
 * Run then stores the table, calls PrintBadBlockCounts and returns the text with the status. Log
 * records are compared as whole lists, so a missing, extra or reordered message fails a test as
 * well.
 */
#include "tools/maintenance/bad_block_count.h"

#include <errno.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace ondrel::maintenance {
namespace {

// Ends in a line break, unlike the constant the parser compares with, so that tests can append
// partition lines directly.
constexpr char kHeader[] = "dev:    size   erasesize  name\n";

// Plays the driver: the node's content is its bad-block count, or "refuse".
int FakeStats(int fd, EccStats* stats) {
  char text[32] = {};
  ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
  unsigned count;
  // An empty node, a read error and text that is no number all end as EIO, which the log shows as
  // "Input/output error".
  if (n <= 0 || !base::StringToUint(std::string(text, n), &count)) {
    errno = EIO;
    return -1;
  }
  stats->bad_blocks = count;
  // A value that no node holds: printing the wrong field would show up as 99.
  stats->corrected = 99;
  return 0;
}

class BadBlockCountTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    table_ = dir_.GetPath().value() + "/mtd";
    // The final slash is needed because the device name is appended as it stands.
    devices_ = dir_.GetPath().value() + "/dev/";
    ASSERT_TRUE(base::CreateDirectory(base::FilePath(devices_)));
  }

  // A partition without a call to this has no node, which is how a test makes its open fail.
  void Node(const std::string& name, const std::string& content) {
    ASSERT_TRUE(base::WriteFile(base::FilePath(devices_ + name), content));
  }

  // Runs on |table| and returns the output and status.
  std::pair<std::string, int> Run(const std::string& table,
                                  EccStatsFunction stats = &FakeStats) {
    EXPECT_TRUE(base::WriteFile(base::FilePath(table_), table));
    char* buffer = nullptr;
    size_t size = 0;
    // The stream sets buffer and size when it is flushed or closed, so fclose has to come before
    // they are read. The buffer then belongs to the caller, who frees it.
    FILE* out = open_memstream(&buffer, &size);
    int status = PrintBadBlockCounts(table_, devices_, stats, out);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return {text, status};
  }

  base::ScopedTempDir dir_;
  std::string table_;
  std::string devices_;
};

// Covers what the parser tolerates: blanks around a line, an empty line, and numbers with or
// without "0x" or leading zeros.
TEST_F(BadBlockCountTest, PrintsEveryPartition) {
  Node("mtd0", "0");
  Node("mtd1", "3");
  // Eight characters in a column seven wide, followed by a 26-character name in one of twenty.
  // Widths are minimums, so nothing is cut and the expected row has no blanks between its parts.
  Node("mtd12345", "7");
  base::test::ScopedLogCapture log;
  EXPECT_EQ(Run(std::string(kHeader) +
                "mtd0: 00100000 00020000 \"boot\"\n"
                "  mtd1: 0x1f00000 20000 \"system\"  \n"
                "\n"
                "mtd12345: 00100000 00020000 \"a-very-long-partition-name\"\n"),
            std::make_pair(std::string("Bad block count\n"
                                       "----------------------------------\n"
                                       "mtd0   boot                0\n"
                                       "mtd1   system              3\n"
                                       "mtd12345a-very-long-partition-name7\n"),
                           0));
  EXPECT_TRUE(log.messages().empty());
}

// The two ways to lose a count: mtd1 has no node and fails to open, mtd2 opens but its request is
// refused. Both rows still appear, after the good count of mtd0, and the status becomes 1.
TEST_F(BadBlockCountTest, UnavailableCountsAreShownAndFailTheRun) {
  Node("mtd0", "2");
  Node("mtd2", "refuse");
  base::test::ScopedLogCapture log;
  EXPECT_EQ(Run(std::string(kHeader) + "mtd0: 100 20 \"a\"\n"
                                       "mtd1: 100 20 \"b\"\n"
                                       "mtd2: 100 20 \"c\"\n"),
            std::make_pair(std::string("Bad block count\n"
                                       "----------------------------------\n"
                                       "mtd0   a                   2\n"
                                       "mtd1   b                   Error "
                                       "calculating. See logs.\n"
                                       "mtd2   c                   Error "
                                       "calculating. See logs.\n"),
                           1));
  // The second message names no device, so its place in the list is what ties it to mtd2.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "Failed to open mtd device: " + devices_ +
                                    "mtd1, error: No such file or directory",
                                "ECCGETSTATS failed: Input/output error"}));
}

// The real request on a node that is not a flash device is refused.
TEST_F(BadBlockCountTest, RealRequestOnAPlainFile) {
  Node("mtd0", "1");
  base::test::ScopedLogCapture log;
  EXPECT_EQ(
      Run(std::string(kHeader) + "mtd0: 100 20 \"a\"\n", &GetEccStats).second,
      1);
  // Opening the file succeeds, so the refused request is the single record; its text is that of
  // ENOTTY.
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "ECCGETSTATS failed: Inappropriate ioctl for device"}));
}

// Each table must give no output, status 1 and two records, the particular fault and then the
// general one. The case with a good first line shows that one bad line rejects the whole table.
TEST_F(BadBlockCountTest, MalformedTablesPrintNothing) {
  // With this node present, a table accepted by mistake would print a count instead of failing for
  // lack of a device.
  Node("mtd0", "1");
  struct Case {
    std::string table;
    std::string message;
  } cases[] = {
      // The log record's own line break hides a trailing one here.
      {"dev:    size   erasesize  name",
       "Invalid mtd table: dev:    size   erasesize  name"},
      {"", "Invalid mtd table: "},
      {"dev: size erasesize name\nmtd0: 100 20 \"a\"\n",
       "Wrong mtd table header: dev: size erasesize name"},
      {std::string(kHeader) +
           "mtd0: 100 20 \"a\"\nmtd1: 100 20 \"two words\"\n",
       "Invalid mtd table line: mtd1: 100 20 \"two words\""},
      {std::string(kHeader) + "mtd0: 100 20\n",
       "Invalid mtd table line: mtd0: 100 20"},
      {std::string(kHeader) + "nand0: 100 20 \"a\"\n",
       "Mtd dev doesn't start with mtd: nand0"},
      {std::string(kHeader) + "MTD0: 100 20 \"a\"\n",
       "Mtd dev doesn't start with mtd: MTD0"},
      {std::string(kHeader) + "mtd0: 10g 20 \"a\"\n",
       "Failed to convert size from hex to int: 10g"},
      {std::string(kHeader) + "mtd0: -100 20 \"a\"\n",
       "Failed to convert size from hex to int: -100"},
      {std::string(kHeader) + "mtd0: 80000000 20 \"a\"\n",
       "Failed to convert size from hex to int: 80000000"},
      {std::string(kHeader) + "mtd0: 100 0x \"a\"\n",
       "Failed to convert erasesize from hex to int: 0x"},
      {std::string(kHeader) + "mtd0: 100 2z \"a\"\n",
       "Failed to convert erasesize from hex to int: 2z"},
      {std::string(kHeader) + "mtd0: 100 20 \"a\"b\"\n",
       "Invalid mtd name. Not correctly wrapped with quotes: \"a\"b\""},
      {std::string(kHeader) + "mtd0: 100 20 \"\"\n",
       "Invalid mtd name. Not correctly wrapped with quotes: \"\""},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the records of earlier cases out of the comparison.
    base::test::ScopedLogCapture log;
    EXPECT_EQ(Run(c.table), std::make_pair(std::string(), 1)) << c.table;
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  c.message, "Failed to parse /proc/mtd"}))
        << c.table;
  }
}

// Calls PrintBadBlockCounts directly, because Run always writes the table file first.
TEST_F(BadBlockCountTest, MissingTable) {
  base::test::ScopedLogCapture log;
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  EXPECT_EQ(PrintBadBlockCounts(table_ + ".none", devices_, &FakeStats, out),
            1);
  fclose(out);
  // Meaningful only after fclose, which brings size up to date; zero shows that not even the
  // heading was written.
  EXPECT_EQ(size, 0u);
  free(buffer);
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "Failed to get mtd table: No such file or directory",
                "Failed to parse /proc/mtd"}));
}

}  // namespace
}  // namespace ondrel::maintenance
