/*
 * Tests the pool through the static ThreadPool API with real worker threads: order within a
 * sequence, growth when workers block, replies to the posting thread, and what shutdown keeps.
 * Each test gets its own pool from the fixture. Tasks are handed raw pointers to locals of the
 * test, so a test has to wait for them, by a flush, a run loop or a shutdown, before it reads the
 * results.
 */
#include "base/task/thread_pool.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/thread_pool/thread_pool_impl.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class ThreadPoolTest : public testing::Test {
 protected:
  // Two initial workers are few enough for a test to block them all and force the pool to grow.
  ThreadPoolTest() {
    ThreadPoolInstance::Set(
        std::make_unique<internal::ThreadPoolImpl>("TestPool", 2));
  }
  // Setting null joins the pool, so no worker of this test is left running in the next.
  ~ThreadPoolTest() override { ThreadPoolInstance::Set(nullptr); }
};

TEST_F(ThreadPoolTest, SequenceTasksNeverOverlapAndRunInOrder) {
  auto runner = ThreadPool::CreateSequencedTaskRunner({MayBlock()});
  std::atomic<int> running{0};
  std::vector<int> order;
  for (int i = 0; i < 200; ++i) {
    runner->PostTask(
        FROM_HERE,
        BindOnce(
            [](std::atomic<int>* running, std::vector<int>* order, int i,
               SequencedTaskRunner* self) {
              // The increment yields 1 only if no other task of the sequence is between here and
              // the decrement. The plain vector needs no lock for the same reason.
              EXPECT_EQ(1, ++*running);
              EXPECT_TRUE(self->RunsTasksInCurrentSequence());
              EXPECT_EQ(self, SequencedTaskRunner::GetCurrentDefault().get());
              order->push_back(i);
              --*running;
            },
            &running, &order, i, runner.get()));
  }
  // Without the flush the loop below could read the vector while workers still append to it.
  ThreadPoolInstance::Get()->FlushForTesting();
  ASSERT_EQ(200u, order.size());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(i, order[i]);
  EXPECT_FALSE(runner->RunsTasksInCurrentSequence());
}

TEST_F(ThreadPoolTest, BlockedSequencesDoNotStarveAnother) {
  // More blocked sequences than initial workers; the one that releases
  // them must still get a worker.
  WaitableEvent release;
  std::vector<scoped_refptr<SequencedTaskRunner>> blocked;
  // Four waits can tie up both initial workers, so the fifth sequence, which signals, may run only
  // on an added one.
  for (int i = 0; i < 4; ++i) {
    blocked.push_back(ThreadPool::CreateSequencedTaskRunner({MayBlock()}));
    blocked.back()->PostTask(
        FROM_HERE, BindOnce([](WaitableEvent* e) { e->Wait(); }, &release));
  }
  ThreadPool::CreateSequencedTaskRunner({MayBlock()})
      ->PostTask(FROM_HERE,
                 BindOnce(&WaitableEvent::Signal, Unretained(&release)));
  // If the signalling task got no worker, this would hang rather than fail, as the waiting tasks
  // would never finish.
  ThreadPoolInstance::Get()->FlushForTesting();
  EXPECT_TRUE(release.IsSignaled());
}

TEST_F(ThreadPoolTest, PostTaskAndReplyWithResultRepliesOnCaller) {
  // Gives this thread a task runner, which the reply needs in order to come back here.
  SingleThreadTaskExecutor executor;
  RunLoop loop;
  int got = 0;
  ThreadPool::PostTaskAndReplyWithResult(
      FROM_HERE, {MayBlock()}, BindOnce([] { return 6 * 7; }),
      BindOnce(
          [](int* got, SingleThreadTaskRunner* main, RepeatingClosure quit,
             int v) {
            // The reply runs on the thread that reads the result, so a plain int is enough.
            EXPECT_TRUE(main->RunsTasksInCurrentSequence());
            *got = v;
            quit.Run();
          },
          &got, executor.task_runner().get(), loop.QuitClosure()));
  loop.Run();
  EXPECT_EQ(42, got);
}

TEST_F(ThreadPoolTest, ShutdownKeepsOnlyBlockShutdownTasks) {
  struct Case {
    TaskShutdownBehavior behavior;
    bool runs;
  } cases[] = {
      {TaskShutdownBehavior::BLOCK_SHUTDOWN, true},
      {TaskShutdownBehavior::SKIP_ON_SHUTDOWN, false},
      {TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN, false},
  };
  // Hold every worker so that the tasks below are still queued.
  WaitableEvent release;
  auto gate = ThreadPool::CreateSequencedTaskRunner(
      {TaskShutdownBehavior::BLOCK_SHUTDOWN});
  std::atomic<bool> ran[3] = {false, false, false};
  gate->PostTask(FROM_HERE,
                 BindOnce([](WaitableEvent* e) { e->Wait(); }, &release));
  for (int i = 0; i < 3; ++i) {
    gate->PostTask(FROM_HERE,
                   BindOnce([](std::atomic<bool>* r) { *r = true; }, &ran[i]));
  }
  // Re-post each case behind the gate with its own behaviour.
  std::vector<scoped_refptr<SequencedTaskRunner>> runners;
  std::atomic<bool> case_ran[3] = {false, false, false};
  for (int i = 0; i < 3; ++i) {
    runners.push_back(
        ThreadPool::CreateSequencedTaskRunner({cases[i].behavior}));
    // The wait keeps the second task of the same sequence queued until the event is signalled, so
    // shutdown finds it not yet started.
    runners[i]->PostTask(
        FROM_HERE, BindOnce([](WaitableEvent* e) { e->Wait(); }, &release));
    runners[i]->PostTask(
        FROM_HERE,
        BindOnce([](std::atomic<bool>* r) { *r = true; }, &case_ran[i]));
  }
  // Release the blocked tasks only once shutdown has started, which shows
  // as posts being refused.
  std::thread releaser([&] {
    // Signalling before shutdown has begun would let all three cases run. This has to happen on
    // another thread, because Shutdown() blocks until the BLOCK_SHUTDOWN tasks, which wait for the
    // event, have run.
    while (runners[1]->PostTask(FROM_HERE, BindOnce([] {})))
      std::this_thread::yield();
    release.Signal();
  });
  ThreadPoolInstance::Get()->Shutdown();
  releaser.join();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cases[i].runs, case_ran[i].load()) << i;
  // Refusal is lasting: posts still fail after Shutdown() has returned.
  EXPECT_FALSE(runners[1]->PostTask(FROM_HERE, BindOnce([] {})));
}

}  // namespace
}  // namespace base
