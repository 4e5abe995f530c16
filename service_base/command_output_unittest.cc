/*
 * Runs real commands through GetCommandOutput, checking the result together with the collected
 * bytes, then passes shell syntax as an argument to show that it stays text.
 */
#include "service_base/command_output.h"

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

TEST(CommandOutputTest, OutputAndStatus) {
  const struct {
    std::vector<std::string> words;
    bool result;
    std::string output;
  } kCases[] = {
      {{"printf", "%s", "hello"}, true, "hello"},
      {{"sh", "-c", "echo partial; exit 3"}, false, "partial\n"},
      {{"true"}, true, ""},
      {{"false"}, false, ""},
      // Longer than one read.
      {{"head", "-c", "1000", "/dev/zero"}, true, std::string(1000, '\0')},
  };
  for (const auto& c : kCases) {
    // Old content that must be gone in every case, also when the command prints nothing or fails.
    std::string output = "stale";
    EXPECT_EQ(GetCommandOutput(c.words, &output), c.result) << c.words[0];
    EXPECT_EQ(output, c.output) << c.words[0];
  }
}

TEST(CommandOutputTest, WordsCannotChangeWhatRuns) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  base::FilePath marker = dir.GetPath().Append("marker");
  // Separators, both forms of command substitution, a pipe, and a quote that tries to end the
  // quoting. Any of them taking effect would create the marker file.
  const std::string tricks[] = {
      "; touch " + marker.value(),      "$(touch " + marker.value() + ")",
      "`touch " + marker.value() + "`", "' ; touch " + marker.value() + " ; '",
      "| touch " + marker.value(),
  };
  for (const std::string& trick : tricks) {
    std::string output;
    EXPECT_TRUE(GetCommandOutput({"printf", "%s", trick}, &output));
    EXPECT_EQ(output, trick);
    EXPECT_FALSE(base::PathExists(marker)) << trick;
  }
}

}  // namespace
}  // namespace ondrel
