/*
 * Runs posted tasks on a set of worker threads, with one service thread that releases delayed
 * tasks and starts extra workers. A post adds the task to its sequence's queue, and the sequence,
 * not the task, waits in one of three priority lists. A worker takes a sequence, runs one task
 * with the lock released, then lists the sequence again if more remain. Delayed tasks wait in a
 * heap until due, then follow the same path. One lock guards this state, and the threads must be
 * joined before the shared core is freed.
 */
#include "base/task/thread_pool/thread_pool_impl.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/sequence_token.h"
#include "base/synchronization/condition_variable.h"
#include "base/synchronization/lock.h"
#include "base/task/pending_task.h"
#include "base/threading/platform_thread.h"
#include "base/time/time_override.h"

namespace base::internal {

namespace {
// Upper bound on workers; reached only if this many tasks block at once.
constexpr size_t kMaxWorkers = 256;
// Work waiting this long with every worker busy means workers are blocked:
// one more is started. Real time, whatever clock tests mock.
constexpr TimeDelta kStarvationDelay = Milliseconds(10);

TimeTicks RealNow() { return subtle::TimeTicksNowIgnoringOverride(); }
}  // namespace

// One sequence: its tasks run one at a time, in order.
class ThreadPoolImpl::PooledSequence : public SequencedTaskRunner {
 public:
  PooledSequence(scoped_refptr<Core> core, const TaskTraits& traits)
      : core_(std::move(core)),
        traits_(traits),
        token_(SequenceToken::Create()) {}

  bool PostDelayedTask(const Location& from_here, OnceClosure task,
                       TimeDelta delay) override;
  // Compares tokens, not threads: successive tasks of one sequence may run on different workers.
  bool RunsTasksInCurrentSequence() const override {
    return SequenceToken::GetForCurrentThread() == token_;
  }

  const TaskTraits& traits() const { return traits_; }
  const SequenceToken& token() const { return token_; }

  // Guarded by the core's lock.
  std::deque<PendingTask> ready;
  bool scheduled = false;  // In a ready list or running.

 private:
  ~PooledSequence() override = default;

  const scoped_refptr<Core> core_;
  const TaskTraits traits_;
  const SequenceToken token_;
};

// Posts each task to a sequence of its own, so tasks may run in parallel.
class ParallelTaskRunner : public TaskRunner {
 public:
  ParallelTaskRunner(scoped_refptr<ThreadPoolImpl::Core> core,
                     const TaskTraits& traits)
      : core_(std::move(core)), traits_(traits) {}
  bool PostDelayedTask(const Location& from_here, OnceClosure task,
                       TimeDelta delay) override;

 private:
  ~ParallelTaskRunner() override = default;
  const scoped_refptr<ThreadPoolImpl::Core> core_;
  const TaskTraits traits_;
};

// Shared by the pool and its runners, so a runner kept after the pool is gone still has a core to
// ask, and its posts return false. Methods ending in Locked need lock_ held.
class ThreadPoolImpl::Core : public RefCountedThreadSafe<Core> {
 public:
  explicit Core(std::string_view name) : name_(name) {}

  void Start(size_t min_workers) {
    AutoLock lock(lock_);
    min_workers_ = min_workers;
    for (size_t i = 0; i < min_workers; ++i) AddWorkerLocked();
    delayed_thread_ = std::thread([this] { DelayedThreadMain(); });
  }

  bool Post(scoped_refptr<PooledSequence> sequence, const Location& from_here,
            OnceClosure& task, TimeDelta delay) {
    CHECK(task) << "posting a null task from " << from_here.ToString();
    const bool delayed = delay.is_positive();
    const TimeTicks run_time = delayed ? TimeTicks::Now() + delay : TimeTicks();
    AutoLock lock(lock_);
    // |task| stays with the caller, so it is destroyed after the lock is released; its destructor
    // may post again.
    if (!AcceptsLocked(sequence->traits(), delayed)) return false;
    PendingTask pending{from_here, std::move(task), run_time,
                        next_sequence_num_++};
    if (delayed) {
      delayed_.push_back({std::move(pending), std::move(sequence)});
      std::push_heap(delayed_.begin(), delayed_.end(), std::greater<>());
      // The service thread may be asleep until a later due time, or indefinitely, and must work
      // out its wait again.
      delayed_cv_.Signal();
    } else {
      EnqueueLocked(sequence, std::move(pending));
    }
    return true;
  }

  // Waits for queued BLOCK_SHUTDOWN tasks and for SKIP_ON_SHUTDOWN tasks already running.
  // BLOCK_SHUTDOWN tasks posted meanwhile without a delay are still accepted and lengthen the
  // wait. The threads stay alive until Join().
  void Shutdown() {
    AutoLock lock(lock_);
    if (shutdown_started_) return;
    shutdown_started_ = true;
    work_cv_.Broadcast();
    while (blocking_shutdown_tasks_ > 0) idle_cv_.Wait();
    shutdown_complete_ = true;
  }

  // Each worker finishes the task it is running and exits. Whatever is still queued is destroyed
  // without running, BLOCK_SHUTDOWN tasks included unless Shutdown() ran first.
  void Join() {
    std::vector<std::thread> workers;
    std::thread delayed_thread;
    {
      AutoLock lock(lock_);
      if (joined_) return;
      joined_ = true;
      work_cv_.Broadcast();
      delayed_cv_.Signal();
      workers.swap(workers_);
      delayed_thread.swap(delayed_thread_);
    }
    // Done without the lock, which the threads need in order to see joined_ and exit.
    for (auto& t : workers) t.join();
    if (delayed_thread.joinable()) delayed_thread.join();
    // Queued tasks may own runners; destroy them outside the lock.
    std::vector<DelayedEntry> delayed;
    std::deque<scoped_refptr<PooledSequence>> ready[3];
    {
      AutoLock lock(lock_);
      delayed.swap(delayed_);
      for (int i = 0; i < 3; ++i) ready[i].swap(ready_[i]);
    }
    for (auto& list : ready) {
      for (auto& seq : list) {
        std::deque<PendingTask> tasks;
        {
          AutoLock lock(lock_);
          // The tasks die at the end of this iteration, after the lock is released. Emptying the
          // queue also breaks the cycle of a queued task that holds its own runner.
          tasks.swap(seq->ready);
        }
      }
    }
  }

  // Delayed tasks not yet due are not counted, so this does not wait for them.
  void Flush() {
    AutoLock lock(lock_);
    while (!IdleLocked()) idle_cv_.Wait();
  }

  bool IsIdle() {
    AutoLock lock(lock_);
    return IdleLocked();
  }

  uint64_t FinishedTaskCount() {
    AutoLock lock(lock_);
    return finished_tasks_;
  }

  TimeTicks NextDelayedRunTime() {
    AutoLock lock(lock_);
    return delayed_.empty() ? TimeTicks::Max() : delayed_.front().task.run_time;
  }

  void ProcessDueDelayedTasks() {
    AutoLock lock(lock_);
    MoveDueDelayedTasksLocked(TimeTicks::Now());
    // Makes the service thread work out its wait again, now that the heap may have changed.
    delayed_cv_.Signal();
  }

  void SetOnIdle(RepeatingClosure on_idle) {
    AutoLock lock(lock_);
    on_idle_ = std::move(on_idle);
  }

 private:
  friend class RefCountedThreadSafe<Core>;
  ~Core() = default;

  struct DelayedEntry {
    PendingTask task;
    scoped_refptr<PooledSequence> sequence;
    bool operator>(const DelayedEntry& o) const { return task > o.task; }
  };

  // Before shutdown everything is accepted; while Shutdown() waits, only undelayed BLOCK_SHUTDOWN
  // tasks; once it completes or Join() starts, nothing.
  bool AcceptsLocked(const TaskTraits& traits, bool delayed) const {
    if (joined_ || shutdown_complete_) return false;
    if (!shutdown_started_) return true;
    return !delayed &&
           traits.shutdown_behavior() == TaskShutdownBehavior::BLOCK_SHUTDOWN;
  }

  void EnqueueLocked(const scoped_refptr<PooledSequence>& sequence,
                     PendingTask task) {
    if (sequence->traits().shutdown_behavior() ==
        TaskShutdownBehavior::BLOCK_SHUTDOWN) {
      ++blocking_shutdown_tasks_;
    }
    ++pending_tasks_;
    sequence->ready.push_back(std::move(task));
    // A sequence is listed at most once, and not while it runs, which keeps two workers from
    // running its tasks at the same time. Three quick posts to an unscheduled sequence make one
    // list entry holding three tasks.
    if (!sequence->scheduled) {
      sequence->scheduled = true;
      ScheduleLocked(sequence);
    }
  }

  void ScheduleLocked(scoped_refptr<PooledSequence> sequence) {
    ready_[static_cast<int>(sequence->traits().priority())].push_back(
        std::move(sequence));
    // Restarts the starvation clock when the lists stop being empty. Otherwise, with every worker
    // busy, a post five seconds after the last pick would seem to have waited five seconds and get
    // a new worker at once.
    if (ready_sequences_++ == 0) last_pick_ = RealNow();
    if (idle_workers_ > 0) {
      work_cv_.Signal();
    } else if (workers_.size() < min_workers_) {
      AddWorkerLocked();
    }
    // Idle workers count as idle until they wake, so a burst of posts can
    // signal more work than there are workers to take it: whenever more
    // work waits than workers are idle, the service thread watches for
    // starvation.
    if (ready_sequences_ > idle_workers_) delayed_cv_.Signal();
  }

  // Starts a worker if ready work has waited too long; returns how long
  // to wait before looking again (Max when nothing waits).
  TimeDelta CheckStarvationLocked() {
    if (ready_sequences_ == 0) return TimeDelta::Max();
    // A worker counted idle may already be woken for other work and then
    // block in it; look again later rather than wait for a post that may
    // never come.
    if (idle_workers_ > 0) return kStarvationDelay;
    const TimeDelta waited = RealNow() - last_pick_;
    // With the last pick 4 ms ago, look again in 6 ms. At 10 ms a worker is added and the clock
    // restarts, so waiting work adds at most one worker per 10 ms.
    if (waited < kStarvationDelay) return kStarvationDelay - waited;
    if (workers_.size() < kMaxWorkers) AddWorkerLocked();
    last_pick_ = RealNow();
    return kStarvationDelay;
  }

  void AddWorkerLocked() {
    // After Join() has taken the workers, a new one would never be joined.
    if (joined_) return;
    workers_.emplace_back([this] { WorkerMain(); });
  }

  // Highest priority first, oldest first within one priority. Any pick restarts the starvation
  // clock, so it measures how long no worker has taken anything, not how long one sequence has
  // waited.
  scoped_refptr<PooledSequence> PopReadyLocked() {
    for (int p = 2; p >= 0; --p) {
      if (!ready_[p].empty()) {
        scoped_refptr<PooledSequence> s = std::move(ready_[p].front());
        ready_[p].pop_front();
        --ready_sequences_;
        last_pick_ = RealNow();
        return s;
      }
    }
    return nullptr;
  }

  bool IdleLocked() const { return pending_tasks_ == 0; }

  void WorkerMain() {
    PlatformThread::SetName(name_ + "Worker");
    AutoLock lock(lock_);
    for (;;) {
      scoped_refptr<PooledSequence> sequence;
      // Looks again after each wake-up, as another worker may have taken the work. Testing joined_
      // first makes workers leave even with work queued.
      while (!joined_ && !(sequence = PopReadyLocked())) {
        ++idle_workers_;
        work_cv_.Wait();
        --idle_workers_;
      }
      if (!sequence) return;
      // Not empty: a sequence is listed only after a task is added or while tasks remain.
      PendingTask task = std::move(sequence->ready.front());
      sequence->ready.pop_front();
      const TaskShutdownBehavior behavior =
          sequence->traits().shutdown_behavior();
      // Once shutdown has begun, other tasks are still taken off their queues, but only to be
      // destroyed.
      const bool run = !shutdown_started_ ||
                       behavior == TaskShutdownBehavior::BLOCK_SHUTDOWN;
      const bool blocks_shutdown =
          run && behavior != TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN;
      // A SKIP_ON_SHUTDOWN task holds up shutdown from its start; a CONTINUE_ON_SHUTDOWN task is
      // never counted.
      if (blocks_shutdown && behavior != TaskShutdownBehavior::BLOCK_SHUTDOWN)
        ++blocking_shutdown_tasks_;
      {
        // The task may post to this pool, which takes the lock.
        AutoUnlock unlock(lock_);
        if (run) {
          ScopedSetSequenceTokenForCurrentThread scoped_token(
              sequence->token());
          SequencedTaskRunner::CurrentDefaultHandle handle(sequence);
          std::move(task.task).Run();
        }
        task.task.Reset();  // Destroyed on the sequence, unlocked.
      }
      // BLOCK_SHUTDOWN tasks always run, and were counted when posted.
      if (blocks_shutdown) --blocking_shutdown_tasks_;
      --pending_tasks_;
      ++finished_tasks_;
      // Goes to the back of its priority list, so sequences take turns: with one worker, A holding
      // two tasks and B one, the order is A1, B1, A2.
      if (!sequence->ready.empty())
        ScheduleLocked(std::move(sequence));
      else
        sequence->scheduled = false;
      if (IdleLocked()) {
        idle_cv_.Broadcast();
        if (on_idle_) {
          // Copied, as SetOnIdle() may replace it while the lock is released for the call.
          RepeatingClosure on_idle = on_idle_;
          AutoUnlock unlock(lock_);
          on_idle.Run();
        }
      } else if (blocking_shutdown_tasks_ == 0) {
        // Shutdown() can finish while tasks it does not wait for are still queued or running, so
        // it is woken before the pool is idle.
        idle_cv_.Broadcast();
      }
    }
  }

  void MoveDueDelayedTasksLocked(TimeTicks now) {
    // Earliest due first, so tasks of one sequence that fall due together are queued by due time,
    // not by posting order.
    while (!delayed_.empty() && delayed_.front().task.run_time <= now) {
      std::pop_heap(delayed_.begin(), delayed_.end(), std::greater<>());
      DelayedEntry entry = std::move(delayed_.back());
      delayed_.pop_back();
      if (shutdown_started_) continue;  // Delayed tasks never block shutdown.
      EnqueueLocked(entry.sequence, std::move(entry.task));
    }
  }

  void DelayedThreadMain() {
    PlatformThread::SetName(name_ + "Delayed");
    AutoLock lock(lock_);
    while (!joined_) {
      MoveDueDelayedTasksLocked(TimeTicks::Now());
      // Sleeps until the nearer of the next starvation check and the next due time: with 6 ms and
      // 2 ms, it waits 2 ms.
      TimeDelta wait = CheckStarvationLocked();
      if (!delayed_.empty())
        wait =
            std::min(wait, delayed_.front().task.run_time - TimeTicks::Now());
      if (wait.is_max())
        delayed_cv_.Wait();
      else
        delayed_cv_.TimedWait(wait);
    }
  }

  const std::string name_;
  // Guards the fields below and each sequence's ready and scheduled.
  Lock lock_;
  ConditionVariable work_cv_{&lock_};
  ConditionVariable idle_cv_{&lock_};
  ConditionVariable delayed_cv_{&lock_};
  std::vector<std::thread> workers_;
  std::thread delayed_thread_;
  std::deque<scoped_refptr<PooledSequence>> ready_[3];  // By priority.
  size_t ready_sequences_ = 0;
  size_t min_workers_ = 0;
  TimeTicks last_pick_;  // Real time a worker last took ready work.
  size_t idle_workers_ = 0;
  size_t pending_tasks_ = 0;  // Immediate tasks queued or running.
  uint64_t finished_tasks_ = 0;
  // BLOCK_SHUTDOWN tasks queued or running, plus SKIP_ON_SHUTDOWN tasks running.
  size_t blocking_shutdown_tasks_ = 0;
  std::vector<DelayedEntry> delayed_;  // A min-heap.
  uint64_t next_sequence_num_ = 0;
  bool shutdown_started_ = false;
  bool shutdown_complete_ = false;
  bool joined_ = false;
  RepeatingClosure on_idle_;
};

bool ThreadPoolImpl::PooledSequence::PostDelayedTask(const Location& from_here,
                                                     OnceClosure task,
                                                     TimeDelta delay) {
  // The reference made from |this| keeps the sequence alive while it has work queued, even if its
  // owner drops it.
  return core_->Post(this, from_here, task, delay);
}

bool ParallelTaskRunner::PostDelayedTask(const Location& from_here,
                                         OnceClosure task, TimeDelta delay) {
  auto sequence =
      MakeRefCounted<ThreadPoolImpl::PooledSequence>(core_, traits_);
  return core_->Post(std::move(sequence), from_here, task, delay);
}

ThreadPoolImpl::ThreadPoolImpl(std::string_view name, size_t min_workers)
    : core_(MakeRefCounted<Core>(name)) {
  core_->Start(min_workers);
}

ThreadPoolImpl::~ThreadPoolImpl() { core_->Join(); }

void ThreadPoolImpl::Shutdown() { core_->Shutdown(); }

void ThreadPoolImpl::JoinForTesting() { core_->Join(); }

void ThreadPoolImpl::FlushForTesting() { core_->Flush(); }

bool ThreadPoolImpl::PostDelayedTask(const Location& from_here,
                                     const TaskTraits& traits, OnceClosure task,
                                     TimeDelta delay) {
  return CreateTaskRunner(traits)->PostDelayedTask(from_here, std::move(task),
                                                   delay);
}

scoped_refptr<TaskRunner> ThreadPoolImpl::CreateTaskRunner(
    const TaskTraits& traits) {
  return MakeRefCounted<ParallelTaskRunner>(core_, traits);
}

scoped_refptr<SequencedTaskRunner> ThreadPoolImpl::CreateSequencedTaskRunner(
    const TaskTraits& traits) {
  // Each runner is a sequence of its own; two made with equal traits are not ordered against each
  // other.
  return MakeRefCounted<PooledSequence>(core_, traits);
}

bool ThreadPoolImpl::IsIdleForTesting() { return core_->IsIdle(); }

uint64_t ThreadPoolImpl::FinishedTaskCountForTesting() {
  return core_->FinishedTaskCount();
}

TimeTicks ThreadPoolImpl::NextDelayedRunTimeForTesting() {
  return core_->NextDelayedRunTime();
}

void ThreadPoolImpl::ProcessDueDelayedTasksForTesting() {
  core_->ProcessDueDelayedTasks();
}

// The closure runs on a worker thread, with the lock released, when the last pending task
// finishes; a null one turns this off.
void ThreadPoolImpl::SetOnIdleForTesting(RepeatingClosure on_idle) {
  core_->SetOnIdle(std::move(on_idle));
}

}  // namespace base::internal
