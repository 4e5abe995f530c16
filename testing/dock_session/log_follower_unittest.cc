/*
 * Plays rows of steps against a LogFollower and a real file. Each row has its own directory, file
 * and follower, so positions and marks do not carry over, while the steps within a row share them
 * and their order matters. A wrong find is reported with its step and the row goes on; a failed
 * write ends the test.
 */
#include "testing/dock_session/log_follower.h"

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace ondrel::dock_session {
namespace {

// One step of a row: append a line to the log, look for a text (and
// whether it is found), or mark the log.
struct Step {
  enum Kind { kWrite, kFind, kMark } kind;
  std::string text;
  // Read for kFind only.
  bool found = false;
};

Step Write(const std::string& line) { return {Step::kWrite, line + "\n"}; }
Step Find(const std::string& text, bool found) {
  return {Step::kFind, text, found};
}
Step Mark() { return {Step::kMark, ""}; }

TEST(LogFollowerTest, FindsEachAppearanceOnceAndNothingBeforeTheMark) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"each appearance counts once",
       {Write("subscribers=1"), Write("subscribers=1"),
        Find("subscribers=1", true), Find("subscribers=1", true),
        Find("subscribers=1", false)}},
      {"texts are counted apart",
       {Write("binds=1 subscribers=1"), Find("subscribers=1", true),
        Find("binds=1", true), Find("binds=1", false)}},
      {"a line not yet written is found once it is",
       {Find("ready", false), Write("ready"), Find("ready", true)}},
      // A program started again: its old instance's lines, found or not,
      // satisfy nothing after the mark.
      {"lines before the mark are not found",
       {Write("subscribers=1"), Write("subscribers=1"),
        Find("subscribers=1", true), Mark(), Find("subscribers=1", false),
        Write("subscribers=0"), Find("subscribers=1", false),
        Write("subscribers=1"), Find("subscribers=1", true)}},
      {"a mark on an empty log hides nothing",
       {Mark(), Write("ready"), Find("ready", true)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedTempDir dir;
    ASSERT_TRUE(dir.CreateUniqueTempDir());
    const base::FilePath path = dir.GetPath().Append("program.log");
    // base::AppendToFile does not create a file, so it must exist before the first kWrite; rows
    // may also search or mark while it is empty.
    ASSERT_TRUE(base::WriteFile(path, ""));
    LogFollower log(path);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      switch (step.kind) {
        case Step::kWrite:
          ASSERT_TRUE(base::AppendToFile(path, step.text));
          break;
        case Step::kFind:
          // FindNext looks only at what was read, so without this a line just written would be
          // missed.
          log.Refresh();
          EXPECT_EQ(log.FindNext(step.text), step.found)
              << "step " << i << ": " << step.text;
          break;
        case Step::kMark:
          // Mark refreshes by itself, so lines written since the last kFind also end up before the
          // mark.
          log.Mark();
          break;
      }
    }
  }
}

}  // namespace
}  // namespace ondrel::dock_session
