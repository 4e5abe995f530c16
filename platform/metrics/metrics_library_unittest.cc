/*
 * Sends accepted and refused reports through one MetricsLibrary and compares the whole file, so a
 * refused report that left a trace would show.
 */
#include "platform/metrics/metrics_library.h"

#include <string>

#include "base/files/file_util.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace {

TEST(MetricsLibraryTest, ReportsAreLinesOfTheFile) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  const base::FilePath file = dir.GetPath().Append("reports");
  // Has to be in place before Init, which reads the variable and keeps the path.
  base::ScopedEnvironmentVariableOverride where("METRICS_STANDIN_FILE",
                                                file.value());
  MetricsLibrary metrics;
  EXPECT_FALSE(metrics.SendUserActionToKPX("Early"));  // Before Init.
  metrics.Init();
  EXPECT_TRUE(metrics.SendToKPX("A.Hist", 5, 0, 100, 50));
  EXPECT_TRUE(metrics.SendUserActionToKPX("A.Action"));
  // A name that would break the one-line format is refused.
  EXPECT_FALSE(metrics.SendUserActionToKPX("A\nhistogram Forged 1 0 1 3"));
  // The space would shift the fields: a reader would take "two" as the name and "words" as the
  // sample.
  EXPECT_FALSE(metrics.SendToKPX("two words", 1, 0, 1, 3));
  EXPECT_FALSE(metrics.SendUserActionToKPX(""));
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(file, &text));
  EXPECT_EQ(text, "histogram A.Hist 5 0 100 50\naction A.Action\n");
}

}  // namespace
