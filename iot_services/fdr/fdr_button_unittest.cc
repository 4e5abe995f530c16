/*
 * Runs FdrButton against a real file in a temporary directory: a test writes, rewrites or deletes
 * the value file, then compares IsPressed() and the captured log with what it expects. The fixture
 * prepares just the path, so the file is absent until a test writes it.
 */
#include "iot_services/fdr/fdr_button.h"

#include <string>

#include <gtest/gtest.h>

#include "base/files/file_util.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"

namespace ondrel {
namespace {

class FdrButtonTest : public testing::Test {
 protected:
  FdrButtonTest() {
    CHECK(dir_.CreateUniqueTempDir());
    path_ = dir_.GetPath().Append("value");
  }

  base::ScopedTempDir dir_;
  base::FilePath path_;
};

TEST_F(FdrButtonTest, ActiveLowValueFile) {
  const struct {
    const char* content;
    bool pressed;
    bool read_error;
  } cases[] = {
      {"0\n", true, false},
      {"0", true, false},
      {"1\n", false, false},
      {"01", true, false},
      {" 0", false, false},
      {"", false, true},
  };
  // One button serves all rows, so a value kept from an earlier row would fail the next. The first
  // character decides: "01" reads as pressed, " 0" does not. An empty file is a failed read and
  // counts as not pressed.
  FdrButton button(path_.value());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.content << "'");
    ASSERT_TRUE(base::WriteFile(path_, c.content));
    base::test::ScopedLogCapture log;
    EXPECT_EQ(button.IsPressed(), c.pressed);
    EXPECT_EQ(log.Contains(logging::LOGGING_ERROR, "Failed to read GPIO file"),
              c.read_error);
  }
}

TEST_F(FdrButtonTest, MissingFileIsWarnedAboutOncePerOutage) {
  FdrButton button(path_.value());
  const std::string warning =
      "No valid button file opened. filepath_=" + path_.value();
  // One capture spans both outages, so the count runs on: 1 after three failed reads, 2 after the
  // file has come back and gone again.
  base::test::ScopedLogCapture log;
  EXPECT_FALSE(button.IsPressed());
  EXPECT_FALSE(button.IsPressed());
  EXPECT_FALSE(button.IsPressed());
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING, warning));
  EXPECT_EQ(log.CountContaining("No valid button file opened"), 1u);

  // Back, then gone again: warned again.
  ASSERT_TRUE(base::WriteFile(path_, "0"));
  EXPECT_TRUE(button.IsPressed());
  ASSERT_TRUE(base::DeleteFile(path_));
  EXPECT_FALSE(button.IsPressed());
  EXPECT_FALSE(button.IsPressed());
  EXPECT_EQ(log.CountContaining("No valid button file opened"), 2u);
}

TEST_F(FdrButtonTest, PathFromTheSwitch) {
  base::test::ScopedCommandLine command_line;
  // Without a path argument the switch supplies it; before it is set the path is empty.
  EXPECT_EQ(FdrButton().filepath(), "");
  command_line.GetProcessCommandLine()->AppendSwitchASCII("button-path",
                                                          path_.value());
  ASSERT_TRUE(base::WriteFile(path_, "0"));
  FdrButton button;
  EXPECT_EQ(button.filepath(), path_.value());
  EXPECT_TRUE(button.IsPressed());
}

}  // namespace
}  // namespace ondrel
