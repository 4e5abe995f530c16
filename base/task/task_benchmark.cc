// Costs of the task system, each beside a baseline measured the same way:
//   - posting and running 1,000,000 tasks on one sequence, and posting from
//     4 threads to one, against a plain mutex + condition-variable queue;
//   - starting and stopping 100,000 timers, against libevent timers;
//   - dispatching fd readiness on a socketpair, against a bare libevent
//     loop.
// Goal for each pair: within 2x (the table of `make bench`).

#include <event2/event.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/timer/timer.h"
#include "benchmark/benchmark.h"
#include "testing/benchmark_compare.h"

namespace base {
namespace {

constexpr int kTasks = 1000000;
constexpr int kPosterThreads = 4;
constexpr int kTimers = 100000;

// The baseline queue: what a hand-written worker loop would use.
class MutexQueue {
 public:
  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }
  // Runs tasks until |count| have run, waiting when empty.
  void RunCount(int count) {
    for (int ran = 0; ran < count; ++ran) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

BENCHMARK_COMPARE("post and run 1M tasks on one sequence", "BM_PostAndRun1M",
                  "BM_Baseline_PostAndRun1M", 2.0);
BENCHMARK_COMPARE("4 threads x 250k cross-thread posts",
                  "BM_CrossThreadPost4x250k",
                  "BM_Baseline_CrossThreadPost4x250k", 2.0);
BENCHMARK_COMPARE("start and stop 100k timers", "BM_TimerStartStop100k",
                  "BM_Baseline_LibeventTimerAddDel100k", 2.0);
BENCHMARK_COMPARE("fd readiness dispatch", "BM_FdReadinessDispatch",
                  "BM_Baseline_LibeventFdDispatch", 2.0);

void Increment(int* counter) { ++*counter; }

void BM_PostAndRun1M(benchmark::State& state) {
  SingleThreadTaskExecutor executor;
  // Taken once, as the baseline holds its queue: the benchmark measures
  // posting and running, not reference counting of the runner.
  const scoped_refptr<SingleThreadTaskRunner> runner = executor.task_runner();
  for (auto _ : state) {
    int counter = 0;
    for (int i = 0; i < kTasks; ++i)
      runner->PostTask(FROM_HERE, BindOnce(&Increment, &counter));
    RunLoop().RunUntilIdle();
    benchmark::DoNotOptimize(counter);
  }
}
BENCHMARK(BM_PostAndRun1M)->Unit(benchmark::kMillisecond);

void BM_Baseline_PostAndRun1M(benchmark::State& state) {
  MutexQueue queue;
  for (auto _ : state) {
    int counter = 0;
    for (int i = 0; i < kTasks; ++i)
      queue.Post([&counter] { Increment(&counter); });
    queue.RunCount(kTasks);
    benchmark::DoNotOptimize(counter);
  }
}
BENCHMARK(BM_Baseline_PostAndRun1M)->Unit(benchmark::kMillisecond);

// Each task is a closure binding two pointers, as the baseline's lambda
// captures one: what is measured is the posting, not the reference counting
// of one callback shared by five threads.
void CountAndQuit(int* counter, RunLoop* loop) {
  if (++*counter == kTasks) loop->Quit();
}

void BM_CrossThreadPost4x250k(benchmark::State& state) {
  SingleThreadTaskExecutor executor;
  const int per_thread = kTasks / kPosterThreads;
  for (auto _ : state) {
    int counter = 0;
    RunLoop loop;
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosterThreads; ++t) {
      posters.emplace_back([&] {
        for (int i = 0; i < per_thread; ++i) {
          executor.task_runner()->PostTask(
              FROM_HERE, BindOnce(&CountAndQuit, &counter, &loop));
        }
      });
    }
    loop.Run();
    for (auto& p : posters) p.join();
  }
}
BENCHMARK(BM_CrossThreadPost4x250k)->Unit(benchmark::kMillisecond);

void BM_Baseline_CrossThreadPost4x250k(benchmark::State& state) {
  MutexQueue queue;
  const int per_thread = kTasks / kPosterThreads;
  for (auto _ : state) {
    int counter = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kPosterThreads; ++t) {
      posters.emplace_back([&] {
        for (int i = 0; i < per_thread; ++i)
          queue.Post([&counter] { ++counter; });
      });
    }
    queue.RunCount(kTasks);
    for (auto& p : posters) p.join();
    benchmark::DoNotOptimize(counter);
  }
}
BENCHMARK(BM_Baseline_CrossThreadPost4x250k)->Unit(benchmark::kMillisecond);

void BM_TimerStartStop100k(benchmark::State& state) {
  SingleThreadTaskExecutor executor;
  std::vector<OneShotTimer> timers(kTimers);
  for (auto _ : state) {
    for (OneShotTimer& timer : timers)
      timer.Start(FROM_HERE, Seconds(30), OnceClosure(DoNothing()));
    for (OneShotTimer& timer : timers) timer.Stop();
  }
}
BENCHMARK(BM_TimerStartStop100k)->Unit(benchmark::kMillisecond);

void BM_Baseline_LibeventTimerAddDel100k(benchmark::State& state) {
  event_base* base = event_base_new();
  std::vector<event*> events;
  for (int i = 0; i < kTimers; ++i)
    events.push_back(evtimer_new(
        base, [](int, short, void*) {}, nullptr));
  const timeval tv = {30, 0};
  for (auto _ : state) {
    for (event* ev : events) evtimer_add(ev, &tv);
    for (event* ev : events) evtimer_del(ev);
  }
  for (event* ev : events) event_free(ev);
  event_base_free(base);
}
BENCHMARK(BM_Baseline_LibeventTimerAddDel100k)->Unit(benchmark::kMillisecond);

// One byte written to one end; time until a watcher on the other end has
// read it.
void BM_FdReadinessDispatch(benchmark::State& state) {
  SingleThreadTaskExecutor executor(MessagePumpType::IO);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  RunLoop* current = nullptr;
  auto controller = FileDescriptorWatcher::WatchReadable(
      fds[0], BindRepeating(
                  [](int fd, RunLoop** current) {
                    char c;
                    if (read(fd, &c, 1) == 1) (*current)->Quit();
                  },
                  fds[0], &current));
  for (auto _ : state) {
    RunLoop loop;
    current = &loop;
    if (write(fds[1], "x", 1) != 1) state.SkipWithError("write failed");
    loop.Run();
  }
  controller.reset();
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_FdReadinessDispatch);

void BM_Baseline_LibeventFdDispatch(benchmark::State& state) {
  event_base* base = event_base_new();
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  event* ev = event_new(
      base, fds[0], EV_READ | EV_PERSIST,
      [](int fd, short, void* arg) {
        char c;
        if (read(fd, &c, 1) == 1)
          event_base_loopbreak(static_cast<event_base*>(arg));
      },
      base);
  event_add(ev, nullptr);
  for (auto _ : state) {
    if (write(fds[1], "x", 1) != 1) state.SkipWithError("write failed");
    event_base_loop(base, 0);
  }
  event_free(ev);
  event_base_free(base);
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_Baseline_LibeventFdDispatch);

}  // namespace
}  // namespace base
