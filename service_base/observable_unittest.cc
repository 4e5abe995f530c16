/*
 * Checks how values travel from SetValue to observers on the test's own sequence and on a second
 * thread. On the test's sequence an update waits in the queue until RunUntilIdle, so expectations
 * placed before that call see the old copy and those after it see the new one. The cases with a
 * second thread use WaitableEvents to order registration, updates and destruction. Callbacks
 * append what they read to a vector, which shows both how often they ran and in which order.
 */
#include "service_base/observable.h"

#include <memory>
#include <optional>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/task_environment.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

class ObservableTest : public testing::Test {
 protected:
  // Records the value |observer| shows each time its callback runs.
  void Record(Observer<int>* observer, std::vector<int>* seen) {
    // Both pointers are bound raw, so the observer and the vector must live for as long as updates
    // are delivered. Reading through the observer inside the callback also shows that the copy is
    // replaced before observers are told.
    observer->SetChangeCallback(base::BindRepeating(
        [](Observer<int>* o, std::vector<int>* s) {
          s->push_back(o->ReadValue());
        },
        observer, seen));
  }

  // Gives the test thread a current task runner; without one the CHECK in CurrentRunner would end
  // the process at the first Observe.
  base::test::TaskEnvironment task_environment_;
};

// With no sequence registered, SetValue(2) stores the value and posts nothing. The observer's copy
// therefore starts at 2, and there is no update left to run the callback.
TEST_F(ObservableTest, FirstObserverReadsCurrentValueWithoutCallback) {
  Observable<int> observable(1);
  observable.SetValue(2);
  Observer<int> observer = observable.Observe();
  std::vector<int> seen;
  Record(&observer, &seen);
  EXPECT_EQ(observer.ReadValue(), 2);
  task_environment_.RunUntilIdle();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(observable.ReadValue(), 2);
}

TEST_F(ObservableTest, NewObserverSharesTheSequenceCopy) {
  Observable<int> observable(1);
  Observer<int> first = observable.Observe();
  observable.SetValue(5);
  // The update task is still queued: the sequence's copy is the old one.
  Observer<int> second = observable.Observe();
  std::vector<int> seen;
  Record(&second, &seen);
  // Register finds the record made for the first observer and hands out its copy, still 1,
  // although the shared value is already 5.
  EXPECT_EQ(second.ReadValue(), 1);
  task_environment_.RunUntilIdle();
  EXPECT_EQ(first.ReadValue(), 5);
  EXPECT_EQ(seen, std::vector<int>{5});
}

TEST_F(ObservableTest, EveryUpdateArrivesInOrderEvenWhenEqual) {
  Observable<int> observable(0);
  Observer<int> observer = observable.Observe();
  std::vector<int> seen;
  Record(&observer, &seen);
  observable.SetValue(1);
  observable.SetValue(2);
  observable.SetValue(2);
  task_environment_.RunUntilIdle();
  // Three calls post three tasks, each bound to its own value, so nothing is merged: 1, 2 and 2
  // arrive even though the last one changes nothing.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 2}));
}

TEST_F(ObservableTest, CopyStartsWithoutCallback) {
  Observable<int> observable(0);
  Observer<int> original = observable.Observe();
  std::vector<int> original_seen;
  Record(&original, &original_seen);
  Observer<int> copy(original);
  observable.SetValue(3);
  task_environment_.RunUntilIdle();
  // A copied callback would still point at the original and its vector, giving {3, 3} here instead
  // of {3}.
  EXPECT_EQ(original_seen, std::vector<int>{3});
  EXPECT_EQ(copy.ReadValue(), 3);
  std::vector<int> copy_seen;
  Record(&copy, &copy_seen);
  observable.SetValue(4);
  task_environment_.RunUntilIdle();
  EXPECT_EQ(copy_seen, std::vector<int>{4});
}

TEST_F(ObservableTest, NothingPostedAfterLastObserverLeaves) {
  Observable<int> observable(0);
  { Observer<int> observer = observable.Observe(); }
  // Runs the task that deletes the sequence's record, posted when the last observer left;
  // otherwise it would count as pending below.
  task_environment_.RunUntilIdle();
  observable.SetValue(1);
  EXPECT_EQ(task_environment_.GetPendingMainThreadTaskCount(), 0u);
  // A later observer starts from the current value.
  Observer<int> later = observable.Observe();
  EXPECT_EQ(later.ReadValue(), 1);
}

TEST_F(ObservableTest, ObserversOutliveTheObservable) {
  auto observable = std::make_unique<Observable<int>>(0);
  Observer<int> observer = observable->Observe();
  observable->SetValue(7);
  // Drops one reference to the shared state. The observer holds another, which keeps the record
  // used by the queued update alive.
  observable.reset();
  task_environment_.RunUntilIdle();
  EXPECT_EQ(observer.ReadValue(), 7);
}

TEST_F(ObservableTest, CallbackMayDestroyObservers) {
  Observable<int> observable(0);
  // make_unique copies the temporary from Observe, and the copy registers before the temporary
  // leaves. The list ends up as first, then second, so the first callback runs before the second
  // could.
  auto first = std::make_unique<Observer<int>>(observable.Observe());
  auto second = std::make_unique<Observer<int>>(observable.Observe());
  bool second_ran = false;
  second->SetChangeCallback(
      base::BindRepeating([](bool* ran) { *ran = true; }, &second_ran));
  // The first observer's callback destroys both observers of the sequence.
  first->SetChangeCallback(base::BindRepeating(
      [](std::unique_ptr<Observer<int>>* a, std::unique_ptr<Observer<int>>* b) {
        b->reset();
        a->reset();
      },
      &first, &second));
  observable.SetValue(1);
  // Queues a second update. It runs on an emptied list, before the record's deletion, which is
  // posted later from inside the first update.
  observable.SetValue(2);
  task_environment_.RunUntilIdle();
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_FALSE(second_ran);
}

TEST_F(ObservableTest, UpdatesReachAnotherThreadInOrder) {
  base::Thread thread("observer");
  ASSERT_TRUE(thread.Start());
  Observable<int> observable(0);
  std::optional<Observer<int>> remote;
  std::vector<int> seen;
  base::WaitableEvent registered, done;
  thread.task_runner()->PostTask(
      FROM_HERE, base::BindOnce(
                     [](Observable<int>* o, std::optional<Observer<int>>* r,
                        std::vector<int>* s, base::WaitableEvent* e) {
                       // The observer in the optional is a copy of the temporary, and copies start
                       // without a callback, so the callback is set afterwards on the stored one.
                       r->emplace(o->Observe());
                       Observer<int>* observer = &r->value();
                       observer->SetChangeCallback(base::BindRepeating(
                           [](Observer<int>* ob, std::vector<int>* v) {
                             v->push_back(ob->ReadValue());
                           },
                           observer, s));
                       e->Signal();
                     },
                     &observable, &remote, &seen, &registered));
  registered.Wait();
  Observer<int> local = observable.Observe();
  for (int i = 1; i <= 100; ++i) observable.SetValue(i);
  // Posted after the hundred updates to the same runner, so it runs behind them. It also destroys
  // the remote observer on its own thread, leaving an empty optional for the main thread.
  thread.task_runner()->PostTask(
      FROM_HERE,
      base::BindOnce(
          [](std::optional<Observer<int>>* r, base::WaitableEvent* e) {
            r->reset();
            e->Signal();
          },
          &remote, &done));
  done.Wait();
  // Joins the thread, after which the main thread can read the vector without a lock.
  thread.Stop();
  task_environment_.RunUntilIdle();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i + 1);
  EXPECT_EQ(local.ReadValue(), 100);
}

using ObservableDeathTest = ObservableTest;

TEST_F(ObservableDeathTest, DestroyedOnAnotherSequenceIsFatal) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary, which
  // suits a statement that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Observable<int> observable(0);
        auto observer = std::make_unique<Observer<int>>(observable.Observe());
        base::Thread thread("other");
        thread.Start();
        base::WaitableEvent done;
        thread.task_runner()->PostTask(
            FROM_HERE,
            base::BindOnce(
                [](std::unique_ptr<Observer<int>> o, base::WaitableEvent* e) {
                  // The other thread has no record in the state, so Find returns null and the
                  // CHECK in Unregister ends the process with the expected message.
                  o.reset();
                  e->Signal();
                },
                std::move(observer), &done));
        done.Wait();
      },
      "Observer destroyed on another sequence");
}

}  // namespace
}  // namespace ondrel
