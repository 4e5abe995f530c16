/*
 * Exercises callback lists through the lifetime of their subscriptions: removal between passes,
 * removal inside a pass, and a subscription that outlives its list.
 */
#include "base/callback_list.h"

#include <memory>
#include <optional>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(CallbackListTest, InsertionOrderAndRemovalBySubscription) {
  RepeatingCallbackList<void(int)> list;
  std::vector<int> log;
  auto add = [&](int id) {
    return list.Add(BindRepeating(
        [](std::vector<int>* log, int id, int v) { log->push_back(id * v); },
        &log, id));
  };
  // Each subscription needs a named holder, because a discarded one would remove its callback at
  // once.
  CallbackListSubscription s1 = add(1);
  // The optional lets the test destroy this subscription at a chosen moment.
  std::optional<CallbackListSubscription> s2 = add(2);
  CallbackListSubscription s3 = add(3);
  list.Notify(10);
  EXPECT_EQ((std::vector<int>{10, 20, 30}), log);
  s2.reset();
  log.clear();
  list.Notify(1);
  EXPECT_EQ((std::vector<int>{1, 3}), log);
}

TEST(CallbackListTest, RemovalDuringNotifyAndAfterListIsGone) {
  auto list = std::make_unique<RepeatingClosureList>();
  int removals = 0;
  list->set_removal_callback(BindRepeating([](int* r) { ++*r; }, &removals));
  std::vector<int> ran;
  std::optional<CallbackListSubscription> second;
  CallbackListSubscription first = list->Add(BindRepeating(
      [](std::vector<int>* ran,
         std::optional<CallbackListSubscription>* second) {
        ran->push_back(1);
        // The pass is still running, so the entry is only nulled and marked; iteration steps over
        // it and erases it at the end.
        second->reset();  // Removes the next one mid-notification.
      },
      &ran, &second));
  second = list->Add(
      BindRepeating([](std::vector<int>* ran) { ran->push_back(2); }, &ran));
  list->Notify();
  EXPECT_EQ(std::vector<int>{1}, ran);
  EXPECT_EQ(1, removals);
  // The subscription holds a weak pointer to the list, so its removal call is dropped once the
  // list is destroyed.
  list.reset();
  // |first| outlives the list; destroying it must be harmless.
}

TEST(CallbackListTest, OnceListRunsEachOnce) {
  OnceClosureList list;
  int runs = 0;
  CallbackListSubscription sub =
      list.Add(BindOnce([](int* r) { ++*r; }, &runs));
  list.Notify();
  // The entry is still present because sub is alive, but its callback became null when it ran, so
  // this pass skips it and empty() reports true.
  list.Notify();
  EXPECT_EQ(1, runs);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace base
