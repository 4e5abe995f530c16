/*
 * Checks that ParseScript() turns script words into steps in order and refuses a word it does not
 * know.
 */
#include "testing/fake_watchdog/fake_watchdog.h"

#include "gtest/gtest.h"

namespace testing_watchdog {
namespace {

TEST(FakeWatchdogScriptTest, Parses) {
  auto steps = ParseScript("reply,silent,close,reply:DONE,hold,reply:");
  ASSERT_TRUE(steps);
  ASSERT_EQ(steps->size(), 6u);
  const Action kActions[] = {Action::kReply,          Action::kSilent,
                             Action::kClose,          Action::kReply,
                             Action::kReplyOnRelease, Action::kReply};
  // A bare "reply" and "hold" carry "OK", while "reply:" with nothing after the colon gives an
  // empty text, not the default.
  const char* kReplies[] = {"OK", "", "", "DONE", "OK", ""};
  for (size_t i = 0; i < steps->size(); ++i) {
    EXPECT_EQ((*steps)[i].action, kActions[i]) << i;
    EXPECT_EQ((*steps)[i].reply, kReplies[i]) << i;
  }
  EXPECT_TRUE(ParseScript("")->empty());
  EXPECT_FALSE(ParseScript("reply,shout"));
}

}  // namespace
}  // namespace testing_watchdog
