/*
 * Logs three lines of different severities and checks the captured texts, exact matching, fragment
 * counts and clearing.
 */
#include "base/test/scoped_log_capture.h"

#include <string>
#include <vector>

#include "base/logging.h"
#include "gtest/gtest.h"

namespace base::test {
namespace {

TEST(ScopedLogCaptureTest, KeepsTextAndSeverityAndCountsFragments) {
  ScopedLogCapture log;
  LOG(INFO) << "dock attached";
  LOG(WARNING) << "dock detached";
  // The line break is there to be stripped: the text expected below ends at "lost".
  LOG(ERROR) << "link lost\n";

  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"dock attached", "dock detached",
                                      "link lost"}));
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING, "dock detached"));
  EXPECT_FALSE(log.Contains(logging::LOGGING_ERROR, "dock detached"));

  // "dock" occurs in two messages but "attached" in only one, since "detached" does not contain
  // it.
  const struct {
    const char* fragment;
    size_t count;
  } cases[] = {
      {"dock", 2}, {"attached", 1}, {"link lost", 1}, {"absent", 0}, {"", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log.CountContaining(c.fragment), c.count) << c.fragment;
  }

  log.Clear();
  EXPECT_EQ(log.CountContaining(""), 0u);
}

}  // namespace
}  // namespace base::test
