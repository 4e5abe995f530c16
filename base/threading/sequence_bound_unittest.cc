/*
 * Checks that an object held by SequenceBound is built, called and destroyed on its target
 * sequence, in the order the calls were made. The bound Impl writes its steps to a Log owned by
 * the test, which compares the entries at the end. Impl holds raw pointers to the log and the
 * runner, so both must outlive the posted destruction; the tests run the environment until idle
 * before they read the log.
 */
#include "base/threading/sequence_bound.h"

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/synchronization/lock.h"
#include "base/task/thread_pool.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Shared log of what ran where; written from the bound object's sequence.
struct Log {
  Lock lock;
  std::vector<std::string> entries;
  void Add(const std::string& s) {
    AutoLock hold(lock);
    entries.push_back(s);
  }
};

class Interface {
 public:
  virtual ~Interface() = default;
  virtual void Append(const std::string& s) = 0;
  virtual int Size() const = 0;
};

class Impl : public Interface {
 public:
  Impl(Log* log, SequencedTaskRunner* expected)
      : log_(log), expected_(expected) {
    EXPECT_TRUE(expected_->RunsTasksInCurrentSequence());
    log_->Add("construct");
  }
  ~Impl() override {
    EXPECT_TRUE(expected_->RunsTasksInCurrentSequence());
    log_->Add("destroy");
  }
  void Append(const std::string& s) override {
    EXPECT_TRUE(expected_->RunsTasksInCurrentSequence());
    log_->Add("append " + s);
    size_++;
  }
  // Leaves no log entry, so the expected lists below don't show it.
  int Size() const override { return size_; }
  void Ping() { log_->Add("ping"); }

 private:
  Log* log_;
  SequencedTaskRunner* expected_;
  int size_ = 0;
};

TEST(SequenceBoundTest, ConstructCallsAndDestroyRunInOrderOnTarget) {
  test::TaskEnvironment env;
  auto runner = ThreadPool::CreateSequencedTaskRunner({});
  Log log;
  SequenceBound<Impl> impl(runner, &log, runner.get());
  // The temporary builder posts the call when it is destroyed at the end of this statement.
  impl.AsyncCall(&Impl::Ping);
  impl.AsyncCall(&Impl::Append).WithArgs("a");
  RunLoop loop;
  int size = -1;
  impl.AsyncCall(&Impl::Size)
      .Then(BindOnce(
          [](int* size, SingleThreadTaskRunner* main, RepeatingClosure quit,
             int s) {
            EXPECT_TRUE(main->RunsTasksInCurrentSequence());
            *size = s;
            quit.Run();
          },
          &size, env.GetMainThreadTaskRunner().get(), loop.QuitClosure()));
  loop.Run();
  // One Append() ran before Size(); Ping() doesn't count.
  EXPECT_EQ(1, size);
  impl.Reset();
  // The handle is null at once, while the deletion is only posted; RunUntilIdle() lets it run.
  EXPECT_TRUE(impl.is_null());
  env.RunUntilIdle();
  EXPECT_EQ(
      (std::vector<std::string>{"construct", "ping", "append a", "destroy"}),
      log.entries);
}

TEST(SequenceBoundTest, DerivedBehindInterfaceDestroyedOnTarget) {
  test::TaskEnvironment env;
  auto runner = ThreadPool::CreateSequencedTaskRunner({});
  Log log;
  {
    // The converting move empties the temporary, whose destructor then posts nothing. Deletion
    // goes through Interface's virtual destructor.
    SequenceBound<Interface> iface =
        SequenceBound<Impl>(runner, &log, runner.get());
    iface.AsyncCall(&Interface::Append).WithArgs(std::string("b"));
    bool replied = false;
    // Append() returns void, so the reply takes no result.
    iface.AsyncCall(&Interface::Append)
        .WithArgs(std::string("c"))
        .Then(BindOnce([](bool* r) { *r = true; }, &replied));
    env.RunUntilIdle();
    EXPECT_TRUE(replied);
  }
  env.RunUntilIdle();
  EXPECT_EQ((std::vector<std::string>{"construct", "append b", "append c",
                                      "destroy"}),
            log.entries);
}

}  // namespace
}  // namespace base
