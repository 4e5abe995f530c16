#include "base/test/task_environment.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/outside_work.h"
#include "base/task/task_loop.h"
#include "base/task/thread_pool/thread_pool_impl.h"
#include "base/threading/thread.h"
#include "base/time/default_clock.h"
#include "base/time/default_tick_clock.h"
#include "base/time/time_override.h"

namespace base::test {

namespace {

// The mock clock, read by the Now() overrides from any thread.
std::atomic<int64_t> g_mock_ticks_us{0};
int64_t g_ticks_at_start_us = 0;
int64_t g_time_at_start_us = 0;

TimeTicks MockTicksNow() {
  return TimeTicks::FromInternalValue(
      g_mock_ticks_us.load(std::memory_order_acquire));
}

Time MockTimeNow() {
  return Time::FromInternalValue(
      g_time_at_start_us +
      (g_mock_ticks_us.load(std::memory_order_acquire) - g_ticks_at_start_us));
}

// A pool whose runners are the main thread's.
class MainThreadPool : public ThreadPoolInstance {
 public:
  explicit MainThreadPool(scoped_refptr<SingleThreadTaskRunner> main)
      : main_(std::move(main)) {}
  void Shutdown() override {}
  void JoinForTesting() override {}
  void FlushForTesting() override {}
  bool PostDelayedTask(const Location& from_here, const TaskTraits&,
                       OnceClosure task, TimeDelta delay) override {
    return main_->PostDelayedTask(from_here, std::move(task), delay);
  }
  scoped_refptr<TaskRunner> CreateTaskRunner(const TaskTraits&) override {
    return main_;
  }
  scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits&) override {
    return main_;
  }
  bool IsIdleForTesting() override { return true; }
  uint64_t FinishedTaskCountForTesting() override { return 0; }
  TimeTicks NextDelayedRunTimeForTesting() override { return TimeTicks::Max(); }
  void ProcessDueDelayedTasksForTesting() override {}
  void SetOnIdleForTesting(RepeatingClosure) override {}

 private:
  const scoped_refptr<SingleThreadTaskRunner> main_;
};

}  // namespace

// Decides, when the main thread is idle, whether and how far the mock
// clock jumps.
//
// The clock may only move when no work is in flight anywhere: none queued
// or running in the pool, none waiting for or being handled by an outside
// thread (see OutsideWork), and none ready on the main thread. Work moves
// from the pool and the outside threads towards the main thread, so they
// are looked at first. A thread may also write to a descriptor the main
// thread reads itself just before it goes idle; so the clock moves only on
// a second look that finds the same finished-work counts as an earlier
// one, with the main loop's poll of its descriptors in between.
class TaskEnvironment::MockTimeSource : public internal::TaskLoop::TimeSource {
 public:
  MockTimeSource(ThreadPoolInstance* pool, internal::TaskQueueImpl* main_queue)
      : pool_(pool), main_queue_(main_queue) {}

  bool OnIdle(TimeTicks next_main) override {
    if (!pool_->IsIdleForTesting() || OutsideWork::AnyPending()) {
      // Both wake the main thread when they go idle.
      quiet_generation_.reset();
      return false;
    }
    if (main_queue_->HasImmediateTask()) {
      quiet_generation_.reset();
      return true;
    }
    const uint64_t generation =
        pool_->FinishedTaskCountForTesting() + OutsideWork::Generation();
    if (quiet_generation_ != generation) {
      quiet_generation_ = generation;
      return true;  // Look once more, after the loop's own poll.
    }
    const TimeTicks next =
        std::min(next_main, pool_->NextDelayedRunTimeForTesting());
    if (next > limit_ || (next.is_max() && quit_when_no_tasks_)) {
      if (!limit_.is_max()) Advance(limit_);
      if (loop_) loop_->Quit();
      return false;
    }
    if (next.is_max())
      return false;  // Nothing to jump to: wait for real events.
    Advance(next);
    return true;
  }

  void Advance(TimeTicks to) {
    if (to > MockTicksNow())
      g_mock_ticks_us.store(to.ToInternalValue(), std::memory_order_release);
    pool_->ProcessDueDelayedTasksForTesting();
  }

  // Runs |loop| until the clock reaches |limit| (or, with Max and
  // |until_no_tasks|, until nothing is pending).
  void RunUntil(TimeTicks limit, bool until_no_tasks) {
    limit_ = limit;
    quit_when_no_tasks_ = until_no_tasks;
    RunLoop loop;
    loop_ = &loop;
    loop.Run();
    loop_ = nullptr;
    limit_ = TimeTicks::Max();
    quit_when_no_tasks_ = false;
  }

 private:
  ThreadPoolInstance* const pool_;
  internal::TaskQueueImpl* const main_queue_;
  // The finished-work counts at the last look that found nothing pending.
  std::optional<uint64_t> quiet_generation_;
  TimeTicks limit_ = TimeTicks::Max();
  bool quit_when_no_tasks_ = false;
  RunLoop* loop_ = nullptr;
};

TaskEnvironment::TaskEnvironment(const Options& options)
    : time_source_(options.time_source),
      main_thread_type_(options.main_thread_type),
      threading_mode_(options.threading_mode) {
  CHECK(!ThreadPoolInstance::Get())
      << "a thread pool exists already; one TaskEnvironment at a time";
  if (time_source_ == TimeSource::MOCK_TIME) {
    g_ticks_at_start_us =
        subtle::TimeTicksNowIgnoringOverride().ToInternalValue();
    g_time_at_start_us = subtle::TimeNowIgnoringOverride().ToInternalValue();
    g_mock_ticks_us.store(g_ticks_at_start_us);
    time_overrides_ = std::make_unique<subtle::ScopedTimeClockOverrides>(
        &MockTimeNow, &MockTicksNow);
  }
  loop_ = std::make_unique<internal::TaskLoop>(
      main_thread_type_ == MainThreadType::IO ? MessagePumpType::IO
                                              : MessagePumpType::DEFAULT);
  loop_->BindToCurrentThread();

  std::unique_ptr<ThreadPoolInstance> pool;
  if (threading_mode_ == ThreadingMode::MAIN_THREAD_ONLY) {
    pool = std::make_unique<MainThreadPool>(loop_->task_runner());
    Thread::SetTaskRunnerOverrideForTesting(loop_->task_runner());
  } else {
    pool = std::make_unique<internal::ThreadPoolImpl>("TaskEnvironment", 4);
    // The pool is joined before the loop goes (see the destructor).
    pool->SetOnIdleForTesting(
        BindRepeating(&internal::TaskLoop::WakeUp, Unretained(loop_.get())));
  }
  pool_ = pool.get();
  ThreadPoolInstance::Set(std::move(pool));

  if (time_source_ == TimeSource::MOCK_TIME) {
    mock_time_ = std::make_unique<MockTimeSource>(pool_, loop_->queue());
    loop_->SetTimeSource(mock_time_.get());
    // The loop is reset after this is (see the destructor).
    OutsideWork::SetOnEndForTesting(
        BindRepeating(&internal::TaskLoop::WakeUp, Unretained(loop_.get())));
  }
}

TaskEnvironment::~TaskEnvironment() {
  if (mock_time_) OutsideWork::SetOnEndForTesting(RepeatingClosure());
  pool_->SetOnIdleForTesting(RepeatingClosure());
  ThreadPoolInstance::Set(nullptr);
  pool_ = nullptr;
  if (threading_mode_ == ThreadingMode::MAIN_THREAD_ONLY)
    Thread::SetTaskRunnerOverrideForTesting(nullptr);
  loop_->SetTimeSource(nullptr);
  loop_.reset();
  mock_time_.reset();
  time_overrides_.reset();
}

scoped_refptr<SingleThreadTaskRunner>
TaskEnvironment::GetMainThreadTaskRunner() {
  return loop_->task_runner();
}

bool TaskEnvironment::MainThreadHasReadyTask() const {
  return loop_->queue()->HasImmediateTask() ||
         loop_->queue()->NextDelayedRunTime() <= TimeTicks::Now();
}

void TaskEnvironment::RunUntilIdle() {
  for (;;) {
    RunLoop().RunUntilIdle();
    pool_->FlushForTesting();
    if (!MainThreadHasReadyTask()) return;
  }
}

void TaskEnvironment::FastForwardBy(TimeDelta delta) {
  CHECK(mock_time_) << "FastForwardBy needs MOCK_TIME";
  CHECK(!delta.is_negative());
  mock_time_->RunUntil(TimeTicks::Now() + delta, false);
}

void TaskEnvironment::FastForwardUntilNoTasksRemain() {
  CHECK(mock_time_) << "FastForwardUntilNoTasksRemain needs MOCK_TIME";
  mock_time_->RunUntil(TimeTicks::Max(), true);
}

void TaskEnvironment::AdvanceClock(TimeDelta delta) {
  CHECK(mock_time_) << "AdvanceClock needs MOCK_TIME";
  CHECK(!delta.is_negative());
  mock_time_->Advance(TimeTicks::Now() + delta);
}

const TickClock* TaskEnvironment::GetMockTickClock() const {
  CHECK(mock_time_);
  return DefaultTickClock::GetInstance();
}

const Clock* TaskEnvironment::GetMockClock() const {
  CHECK(mock_time_);
  return DefaultClock::GetInstance();
}

TimeTicks TaskEnvironment::NowTicks() const { return TimeTicks::Now(); }

size_t TaskEnvironment::GetPendingMainThreadTaskCount() const {
  return loop_->queue()->Size();
}

TimeDelta TaskEnvironment::NextMainThreadPendingTaskDelay() const {
  if (loop_->queue()->HasImmediateTask()) return TimeDelta();
  const TimeTicks next = loop_->queue()->NextDelayedRunTime();
  if (next.is_max()) return TimeDelta::Max();
  return std::max(TimeDelta(), next - TimeTicks::Now());
}

bool TaskEnvironment::MainThreadIsIdle() const {
  return !MainThreadHasReadyTask();
}

}  // namespace base::test
