/*
 * Exercises an executor bound to the test's own thread. The parameterized tests run once per pump
 * type on a fixture that owns the executor; their tasks mostly append names to a vector, and a
 * RunLoop drives the thread until a quit closure or idleness ends it. The lifetime tests create
 * their executor themselves, to see when objects owned by tasks are destroyed and what a runner
 * does once its executor is gone.
 */
#include "base/task/single_thread_task_executor.h"

#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/bind_post_task.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class ExecutorTest : public testing::TestWithParam<MessagePumpType> {
 public:
  void Record(std::string name) { order_.push_back(std::move(name)); }
  RepeatingCallback<void(std::string)> Recorder() {
    // Unretained, so the fixture must outlive every run of the callback.
    return BindRepeating(&ExecutorTest::Record, Unretained(this));
  }

 protected:
  // Destroyed after order_, but tasks still queued by then are dropped without running, so none of
  // them writes to the dead vector.
  SingleThreadTaskExecutor executor_{GetParam()};
  std::vector<std::string> order_;
};

TEST_P(ExecutorTest, ImmediateInOrderDelayedByDueTimeThenPostOrder) {
  auto runner = executor_.task_runner();
  RunLoop loop;
  // Immediate tasks first, so that none is posted after a delayed one may
  // already be due.
  runner->PostTask(FROM_HERE, BindOnce(Recorder(), "a"));
  // A zero delay counts as immediate, so this task keeps its place between a and b.
  runner->PostDelayedTask(FROM_HERE, BindOnce(Recorder(), "zero"), TimeDelta());
  runner->PostTask(FROM_HERE, BindOnce(Recorder(), "b"));
  // Posted before the soon pair but expected after it: due time decides, 5 ms against 20 ms.
  runner->PostDelayedTask(FROM_HERE, BindOnce(Recorder(), "late"),
                          Milliseconds(20));
  runner->PostDelayedTask(FROM_HERE, BindOnce(Recorder(), "soon1"),
                          Milliseconds(5));
  // Due no earlier than soon1; if both get the same due time, the sequence number keeps them in
  // posting order.
  runner->PostDelayedTask(FROM_HERE, BindOnce(Recorder(), "soon2"),
                          Milliseconds(5));
  // Same delay as late but posted after it, so by the same rule the loop quits once all six names
  // are recorded.
  runner->PostDelayedTask(FROM_HERE, loop.QuitClosure(), Milliseconds(20));
  loop.Run();
  EXPECT_EQ(
      (std::vector<std::string>{"a", "zero", "b", "soon1", "soon2", "late"}),
      order_);
}

TEST_P(ExecutorTest, CurrentDefaultIsTheSameObjectEveryTime) {
  const SingleThreadTaskRunner* seen = nullptr;
  // Reads the default from inside a task, where it must be the very object that the executor hands
  // out.
  executor_.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](const SingleThreadTaskRunner** seen) {
                       *seen =
                           SingleThreadTaskRunner::GetCurrentDefault().get();
                     },
                     &seen));
  RunLoop().RunUntilIdle();
  EXPECT_EQ(executor_.task_runner().get(), seen);
  // No task is running here: the default holds for the executor's whole life, not just while its
  // loop runs.
  EXPECT_EQ(executor_.task_runner().get(),
            SequencedTaskRunner::GetCurrentDefault().get());
  EXPECT_TRUE(executor_.task_runner()->RunsTasksInCurrentSequence());
}

TEST_P(ExecutorTest, RunLoopQuitRules) {
  {
    RunLoop loop;
    loop.Quit();
    loop.Run();  // Quit first: returns at once.
  }
  {
    // Quit from another thread.
    RunLoop loop;
    // The quit may come before or during Run(). Both must end the loop, so the two threads need no
    // ordering.
    std::thread t([quit = loop.QuitClosure()] { quit.Run(); });
    loop.Run();
    t.join();
  }
  {
    // Quitting the outer loop while a nested one runs takes effect after
    // the nested one returns.
    RunLoop outer;
    executor_.task_runner()->PostTask(
        FROM_HERE, BindOnce(
                       [](RunLoop* outer, ExecutorTest* test) {
                         RunLoop inner;
                         EXPECT_TRUE(RunLoop::IsRunningOnCurrentThread());
                         // Only outer is running so far; constructing inner does not nest, running
                         // it does.
                         EXPECT_FALSE(RunLoop::IsNestedOnCurrentThread());
                         // The task loop asks only its innermost run loop whether to quit, so
                         // inner.Run() still gets to the task posted next.
                         outer->Quit();
                         SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
                             FROM_HERE, inner.QuitClosure());
                         inner.Run();
                         test->Record("inner done");
                       },
                       &outer, this));
    outer.Run();
    // The name shows that the task went on after the nested loop and finished before outer.Run()
    // returned.
    EXPECT_EQ(std::vector<std::string>{"inner done"}, order_);
  }
}

TEST_P(ExecutorTest, RunUntilIdleRunsChainsButNotFutureTasks) {
  auto runner = executor_.task_runner();
  runner->PostTask(FROM_HERE,
                   BindOnce(
                       [](RepeatingCallback<void(std::string)> rec) {
                         rec.Run("first");
                         // Posted while the loop is draining. It is ready at once, so the loop is
                         // not idle until it has run.
                         SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
                             FROM_HERE, BindOnce(rec, "chained"));
                       },
                       Recorder()));
  // Must neither run nor hold up RunUntilIdle(); it is still queued when the fixture destroys the
  // executor.
  runner->PostDelayedTask(FROM_HERE, BindOnce(Recorder(), "later"), Hours(1));
  RunLoop().RunUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"first", "chained"}), order_);
}

TEST_P(ExecutorTest, BindPostTaskRunsOnTargetFromAnyThread) {
  auto runner = executor_.task_runner();
  RunLoop loop;
  OnceCallback<void(int)> target = BindOnce(
      [](ExecutorTest* test, SingleThreadTaskRunner* runner,
         RepeatingClosure quit, int value) {
        EXPECT_TRUE(runner->RunsTasksInCurrentSequence());
        test->Record("got " + std::to_string(value));
        quit.Run();
      },
      this, runner.get(), loop.QuitClosure());
  // Running this posts target to runner with the argument bound, so the 7 given on the other
  // thread arrives on this one.
  OnceCallback<void(int)> posting = BindPostTask(runner, std::move(target));
  std::thread t([&] { std::move(posting).Run(7); });
  // The post is complete after the join, but nothing is recorded until the loop runs on this
  // thread.
  t.join();
  loop.Run();
  EXPECT_EQ(std::vector<std::string>{"got 7"}, order_);
}

TEST_P(ExecutorTest, PostTaskAndReplyWithResultRepliesOnOrigin) {
  scoped_refptr<SingleThreadTaskRunner> origin = executor_.task_runner();
  RunLoop loop;
  int got = 0;
  // The task runs on this same sequence here; the reply still comes later.
  origin->PostTaskAndReplyWithResult(
      FROM_HERE, BindOnce([] { return 41; }),
      BindOnce(
          [](int* got, SingleThreadTaskRunner* origin, RepeatingClosure quit,
             int value) {
            EXPECT_TRUE(origin->RunsTasksInCurrentSequence());
            *got = value + 1;
            quit.Run();
          },
          &got, origin.get(), loop.QuitClosure()));
  // The reply writes to got, a local, through a pointer, so the test waits here until the reply
  // itself quits the loop.
  loop.Run();
  EXPECT_EQ(42, got);
}

INSTANTIATE_TEST_SUITE_P(Pumps, ExecutorTest,
                         testing::Values(MessagePumpType::DEFAULT,
                                         MessagePumpType::IO));

// Sets an outside bool when destroyed, which must outlive it. Bound into a task, it shows when the
// task's arguments die, whether or not the task ran.
struct DestructionFlag {
  explicit DestructionFlag(bool* destroyed) : destroyed(destroyed) {}
  ~DestructionFlag() { *destroyed = true; }
  bool* destroyed;
};

TEST(ExecutorLifetimeTest, QueuedTasksAreDestroyedAndLaterPostsFail) {
  scoped_refptr<SingleThreadTaskRunner> runner;
  bool ran = false;
  bool destroyed = false;
  {
    SingleThreadTaskExecutor executor;
    // This reference outlives the executor, to try the runner after its loop is gone.
    runner = executor.task_runner();
    runner->PostTask(
        FROM_HERE,
        BindOnce(
            [](bool* ran, std::unique_ptr<DestructionFlag>) { *ran = true; },
            &ran, std::make_unique<DestructionFlag>(&destroyed)));
  }
  // No RunLoop ran in the block above, so the task was still queued when the executor was
  // destroyed.
  EXPECT_FALSE(ran);
  EXPECT_TRUE(destroyed);
  bool late_destroyed = false;
  EXPECT_FALSE(runner->PostTask(
      FROM_HERE, BindOnce([](std::unique_ptr<DestructionFlag>) {},
                          std::make_unique<DestructionFlag>(&late_destroyed))));
  EXPECT_TRUE(late_destroyed);  // Dropped at once, on the caller's thread.
  // Same thread as before, but the executor took its sequence token off the thread when it was
  // destroyed.
  EXPECT_FALSE(runner->RunsTasksInCurrentSequence());
}

TEST(ExecutorLifetimeTest, DeleteSoonDeletesOnTheSequence) {
  SingleThreadTaskExecutor executor;
  bool destroyed = false;
  executor.task_runner()->DeleteSoon(
      FROM_HERE, std::make_unique<DestructionFlag>(&destroyed));
  // Even when called on the target sequence, DeleteSoon() just posts; the object lives until the
  // loop runs.
  EXPECT_FALSE(destroyed);
  RunLoop().RunUntilIdle();
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace base
