/*
 * Checks the parser with a table of strings and the file reader with real files, along with the
 * cap on logged failures. Within one test the failure count keeps growing across calls. The
 * closing log counts therefore depend on exactly how many failures came before them in that test.
 */
#include "iot_services/power/int_file_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "base/files/file_util.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"

namespace ondrel {
namespace {

// The failure lines are limited per process: each test starts the counts
// afresh.
class IntFileReaderTest : public testing::Test {
 protected:
  void SetUp() override { ResetIntFileReaderLogCountersForTesting(); }
};

TEST_F(IntFileReaderTest, ReadsLeadingDigitsAndLogsTheFirstTenParseFailures) {
  const struct {
    const char* text;
    std::optional<int> value;
    bool logged;
  } cases[] = {
      {"45000\n", 45000, false},
      {"  -12500 \n", -12500, false},
      {"+7", 7, false},
      {"0", 0, false},
      // Trailing junk keeps the leading digits.
      {"45x\n", 45, true},
      {"12 34", 12, true},
      {"3.9", 3, true},
      // Beyond the int range: the nearest limit.
      {"99999999999", INT_MAX, true},
      {"-99999999999", INT_MIN, true},
      // No number at all: no value rather than 0 degrees.
      {"", std::nullopt, true},
      {" \n", std::nullopt, true},
      {"N/A", std::nullopt, true},
      {"-", std::nullopt, true},
  };
  int failures = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    base::test::ScopedLogCapture log;
    EXPECT_EQ(ParseIntReading(c.text), c.value);
    // The log quotes the text untrimmed, so white space in a case is part of the expected line.
    const std::string line =
        std::string("Could not parse ") + c.text + " to int";
    EXPECT_EQ(log.Contains(logging::LOGGING_ERROR, line), c.logged);
    failures += c.logged;
  }
  // Nine cases of the table are logged. With ten, the loop below could no longer show the last
  // line that gets through.
  ASSERT_LT(failures, 10);

  base::test::ScopedLogCapture log;
  // Six more failures, i = 9 to 14: only the first is still logged (10 - 9 = 1), while each call
  // keeps giving 7.
  for (int i = failures; i < 15; ++i) EXPECT_EQ(ParseIntReading("7x"), 7);
  EXPECT_EQ(log.CountContaining("Could not parse"),
            static_cast<size_t>(10 - failures));
}

TEST_F(IntFileReaderTest, UnreadableFilesGiveNoValueAndLogTheFirstTen) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  const base::FilePath good = dir.GetPath().Append("temp");
  ASSERT_TRUE(base::WriteFile(good, "52000\n"));
  const base::FilePath large = dir.GetPath().Append("large");
  // One byte over the limit. The content is all digits, so only its size can make the read fail.
  ASSERT_TRUE(base::WriteFile(large, std::string(kMaxIntFileSize + 1, '1')));
  const base::FilePath missing = dir.GetPath().Append("missing");

  base::test::ScopedLogCapture log;
  EXPECT_EQ(ReadIntFromFile(good.value()), 52000);
  EXPECT_EQ(ReadIntFromFile(large.value()), std::nullopt);
  EXPECT_EQ(ReadIntFromFile(missing.value()), std::nullopt);
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_ERROR,
                   "Could not read " + missing.value() + " to string."));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Could not read " + large.value() + " to string."));
  // The large and the missing file have used two lines, so eight of these twenty calls are still
  // logged.
  for (int i = 0; i < 20; ++i) ReadIntFromFile(missing.value());
  EXPECT_EQ(log.CountContaining("Could not read"), 10u);
}

}  // namespace
}  // namespace ondrel
