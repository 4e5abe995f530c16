// TaskEnvironment: the task system of a test, on the test's main thread.
//
//   base::test::TaskEnvironment env{
//       base::test::TaskEnvironment::TimeSource::MOCK_TIME,
//       base::test::TaskEnvironment::MainThreadType::IO};
//
// It gives the main thread an executor (default or I/O pump), makes a
// thread pool, and optionally replaces the clocks with MOCK time:
// Time::Now(), TimeTicks::Now(), every delayed task and every timer (main
// thread and pool) then follow a clock that moves only when the test
// moves it, or when RunLoop::Run() has nothing else to do (it then jumps
// to the next delayed task). Real file-descriptor readiness keeps working
// on the I/O main thread.
//
// With ThreadingMode::MAIN_THREAD_ONLY, thread-pool runners and the
// runners of base::Thread objects started meanwhile are the main thread's
// runner, so a whole component runs deterministically on one thread.
//
// On destruction the pool is joined and every pending task is destroyed
// without running.

#ifndef BASE_TEST_TASK_ENVIRONMENT_H_
#define BASE_TEST_TASK_ENVIRONMENT_H_

#include <memory>

#include "base/task/single_thread_task_runner.h"
#include "base/time/clock.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"

namespace base {

namespace internal {
class TaskLoop;
}
namespace subtle {
class ScopedTimeClockOverrides;
}
class ThreadPoolInstance;

namespace test {

class TaskEnvironment {
 public:
  enum class TimeSource { DEFAULT, SYSTEM_TIME, MOCK_TIME };
  enum class MainThreadType { DEFAULT, IO };
  enum class ThreadingMode { MULTIPLE_THREADS, MAIN_THREAD_ONLY };

  template <typename... Traits>
  explicit TaskEnvironment(Traits... traits)
      : TaskEnvironment(MakeOptions(traits...)) {}
  TaskEnvironment(const TaskEnvironment&) = delete;
  TaskEnvironment& operator=(const TaskEnvironment&) = delete;
  virtual ~TaskEnvironment();

  scoped_refptr<SingleThreadTaskRunner> GetMainThreadTaskRunner();

  // Runs main-thread and pool tasks until none is ready anywhere. Never
  // moves mock time.
  void RunUntilIdle();
  // Mock time: runs every task due within |delta|, moving the clock to
  // each one's time, and ends with the clock |delta| later.
  void FastForwardBy(TimeDelta delta);
  // Mock time: fast-forwards until no task is pending anywhere.
  void FastForwardUntilNoTasksRemain();
  // Mock time: moves the clock without running anything.
  void AdvanceClock(TimeDelta delta);

  const TickClock* GetMockTickClock() const;
  const Clock* GetMockClock() const;
  TimeTicks NowTicks() const;
  size_t GetPendingMainThreadTaskCount() const;
  TimeDelta NextMainThreadPendingTaskDelay() const;
  bool MainThreadIsIdle() const;

 private:
  class MockTimeSource;

  struct Options {
    TimeSource time_source = TimeSource::DEFAULT;
    MainThreadType main_thread_type = MainThreadType::DEFAULT;
    ThreadingMode threading_mode = ThreadingMode::MULTIPLE_THREADS;
    void Set(TimeSource t) { time_source = t; }
    void Set(MainThreadType t) { main_thread_type = t; }
    void Set(ThreadingMode t) { threading_mode = t; }
  };
  template <typename... Traits>
  static Options MakeOptions(Traits... traits) {
    Options options;
    (options.Set(traits), ...);
    return options;
  }

  explicit TaskEnvironment(const Options& options);
  bool MainThreadHasReadyTask() const;

  const TimeSource time_source_;
  const MainThreadType main_thread_type_;
  const ThreadingMode threading_mode_;

  std::unique_ptr<subtle::ScopedTimeClockOverrides> time_overrides_;
  std::unique_ptr<internal::TaskLoop> loop_;
  std::unique_ptr<MockTimeSource> mock_time_;
  ThreadPoolInstance* pool_ = nullptr;
};

}  // namespace test
}  // namespace base

#endif  // BASE_TEST_TASK_ENVIRONMENT_H_
