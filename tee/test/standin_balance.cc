#include "tee/test/standin_balance.h"

#include "gtest/gtest.h"
#include "platform/tee/tee_standin_control.h"

namespace tee_test {

void ExpectBalanced() {
  tee_standin::Counters counters = tee_standin::GetCounters();
  EXPECT_EQ(counters.open_contexts, 0);
  EXPECT_EQ(counters.open_sessions, 0);
}

}  // namespace tee_test
