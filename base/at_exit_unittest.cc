/*
 * Checks the run order across both ways of registering, and that an explicit drain leaves nothing
 * for a second one.
 */
#include "base/at_exit.h"

#include <vector>

#include "base/functional/bind.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Gives the plain function Record a way to the test's vector, since its only parameter already
// carries the value.
std::vector<int>* g_order = nullptr;

void Record(void* value) { g_order->push_back(*static_cast<int*>(value)); }

TEST(AtExitTest, RunsLastRegisteredFirst) {
  std::vector<int> order;
  g_order = &order;
  int one = 1, two = 2;
  {
    ShadowingAtExitManager manager;
    AtExitManager::RegisterCallback(&Record, &one);
    AtExitManager::RegisterTask(
        BindOnce([](std::vector<int>* o) { o->push_back(3); }, &order));
    AtExitManager::RegisterCallback(&Record, &two);
  }
  // Registration order was 1, 3, 2, so leaving the scope yields the reverse.
  EXPECT_EQ((std::vector<int>{2, 3, 1}), order);

  order.clear();
  ShadowingAtExitManager manager;
  AtExitManager::RegisterCallback(&Record, &one);
  AtExitManager::ProcessCallbacksNow();
  AtExitManager::ProcessCallbacksNow();  // Each callback runs once.
  EXPECT_EQ((std::vector<int>{1}), order);
  g_order = nullptr;
}

}  // namespace
}  // namespace base
