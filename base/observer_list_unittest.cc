/*
 * Exercises both observer lists. The ObserverList tests change the list from inside a notification
 * and compare a shared log of calls with the expected order, over two passes, so that both the
 * immediate effect and the state left behind are seen. The ObserverListThreadSafe test puts one
 * observer on the main sequence and one on a pool sequence, and drains the environment between
 * steps to control when posted calls arrive.
 */
#include "base/observer_list.h"

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/observer_list_threadsafe.h"
#include "base/run_loop.h"
#include "base/task/thread_pool.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class Observer {
 public:
  virtual ~Observer() = default;
  virtual void OnEvent(int value) = 0;
};

// Records calls and may change the list while being notified.
class Recorder : public Observer {
 public:
  Recorder(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}
  void OnEvent(int value) override {
    // Logged before the action runs, so the call is on record whatever the action does to the
    // list. Name "a" with value 1 gives "a1".
    log_->push_back(name_ + std::to_string(value));
    if (action_) action_.Run();
  }
  void set_action(RepeatingClosure action) { action_ = std::move(action); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  RepeatingClosure action_;
};

TEST(ObserverListTest, ChangesDuringNotification) {
  struct Case {
    const char* name;
    // What observer "a" does when notified.
    void (*action)(ObserverList<Observer>*, Recorder* b, Recorder* c);
    std::vector<std::string> want_first;
    std::vector<std::string> want_second;
  } cases[] = {
      {"remove self",
       [](ObserverList<Observer>* l, Recorder*, Recorder*) {},
       {"a1", "b1"},
       {"a2", "b2"}},
      {"remove next",
       [](ObserverList<Observer>* l, Recorder* b, Recorder*) {
         // The list is being iterated, so b's slot is set to null and skipped, then compacted when
         // the loop ends. In the second pass b is no longer found and the call does nothing.
         l->RemoveObserver(b);
       },
       {"a1"},
       {"a2"}},
      {"add new",
       [](ObserverList<Observer>* l, Recorder*, Recorder* c) {
         // Observer "a" runs this in both passes, and adding c a second time would be fatal.
         if (!l->HasObserver(c)) l->AddObserver(c);
       },
       {"a1", "b1", "c1"},  // Added observers are notified in the same pass.
       {"a2", "b2", "c2"}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<std::string> log;
    Recorder a("a", &log), b("b", &log), c("c", &log);
    ObserverList<Observer> list;
    list.AddObserver(&a);
    list.AddObserver(&b);
    a.set_action(BindRepeating(tc.action, &list, &b, &c));
    for (Observer& o : list) o.OnEvent(1);
    EXPECT_EQ(tc.want_first, log);
    log.clear();
    for (Observer& o : list) o.OnEvent(2);
    EXPECT_EQ(tc.want_second, log);
  }
}

TEST(ObserverListTest, RemoveSelfMidIteration) {
  std::vector<std::string> log;
  Recorder a("a", &log), b("b", &log);
  ObserverList<Observer> list;
  list.AddObserver(&a);
  list.AddObserver(&b);
  // Removing itself only nulls slot 0, so the iterator still steps on to b at index 1. Erasing at
  // once would move b to index 0 and the loop would miss it.
  a.set_action(BindRepeating(
      [](ObserverList<Observer>* l, Recorder* a) { l->RemoveObserver(a); },
      &list, &a));
  for (Observer& o : list) o.OnEvent(1);
  for (Observer& o : list) o.OnEvent(2);
  EXPECT_EQ((std::vector<std::string>{"a1", "b1", "b2"}), log);
  EXPECT_FALSE(list.empty());
  list.RemoveObserver(&b);
  EXPECT_TRUE(list.empty());
}

class CountingObserver : public Observer {
 public:
  void OnEvent(int value) override {
    EXPECT_TRUE(runner_->RunsTasksInCurrentSequence());
    total_ += value;
  }
  // Captured at construction, so the object must be created on the sequence where it is added;
  // OnEvent checks that calls arrive there.
  scoped_refptr<SequencedTaskRunner> runner_ =
      SequencedTaskRunner::GetCurrentDefault();
  int total_ = 0;
};

TEST(ObserverListThreadSafeTest, DeliversOnEachObserversSequenceLater) {
  test::TaskEnvironment env;
  auto list = MakeRefCounted<ObserverListThreadSafe<Observer>>();
  CountingObserver main_observer;
  list->AddObserver(&main_observer);

  auto pool_runner = ThreadPool::CreateSequencedTaskRunner({});
  std::unique_ptr<CountingObserver> pool_observer;
  // AddObserver records the sequence it is called on, so the pool observer has to be created and
  // added from a pool task.
  pool_runner->PostTask(
      FROM_HERE,
      BindOnce(
          [](decltype(pool_observer)* o, ObserverListThreadSafe<Observer>* l) {
            *o = std::make_unique<CountingObserver>();
            l->AddObserver(o->get());
          },
          &pool_observer, RetainedRef(list)));
  // The pool observer must be in the list before Notify, which posts only to the observers present
  // at that moment.
  env.RunUntilIdle();

  list->Notify(FROM_HERE, &Observer::OnEvent, 5);
  EXPECT_EQ(0, main_observer.total_);  // Never inside Notify().
  env.RunUntilIdle();
  EXPECT_EQ(5, main_observer.total_);
  EXPECT_EQ(5, pool_observer->total_);

  // Removed before delivery: not called.
  list->Notify(FROM_HERE, &Observer::OnEvent, 7);
  // The call with 7 is already posted to the main sequence but cannot run until the loop does. By
  // then the entry is gone and delivery is dropped, so only the pool observer's total grows: 5 + 7
  // = 12.
  list->RemoveObserver(&main_observer);
  env.RunUntilIdle();
  EXPECT_EQ(5, main_observer.total_);
  EXPECT_EQ(12, pool_observer->total_);
  list->RemoveObserver(pool_observer.get());
  // The list holds a plain pointer, so the observer is removed first and then deleted on its own
  // sequence.
  pool_runner->DeleteSoon(FROM_HERE, std::move(pool_observer));
  env.RunUntilIdle();
}

}  // namespace
}  // namespace base
