/*
 * Exercises binding, detaching and rebinding from plain threads and from a pool with four workers,
 * then the fatal macros in death tests. Plain threads are joined before their result is read, so
 * the shared bool needs no synchronization of its own.
 */
#include "base/sequence_checker.h"

#include <thread>

#include "base/functional/bind.h"
#include "base/task/thread_pool.h"
#include "base/task/thread_pool/thread_pool_impl.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(SequenceCheckerTest, BoundToCreatorUntilDetached) {
  SequenceChecker checker;
  EXPECT_TRUE(checker.CalledOnValidSequence());
  bool other = true;
  std::thread([&] { other = checker.CalledOnValidSequence(); }).join();
  EXPECT_FALSE(other);

  checker.DetachFromSequence();
  std::thread([&] { other = checker.CalledOnValidSequence(); }).join();
  EXPECT_TRUE(other);  // Rebound to that thread.
  EXPECT_FALSE(checker.CalledOnValidSequence());
}

TEST(SequenceCheckerTest, FollowsPoolSequenceAcrossWorkers) {
  ThreadPoolInstance::Set(
      std::make_unique<internal::ThreadPoolImpl>("CheckerPool", 4));
  auto runner = ThreadPool::CreateSequencedTaskRunner({});
  auto checker = std::make_unique<SequenceChecker>();
  // The checker was created on the test thread; without the detach it would stay bound there and
  // the pool tasks would fail the check.
  checker->DetachFromSequence();
  std::atomic<int> valid{0};
  for (int i = 0; i < 50; ++i) {
    runner->PostTask(FROM_HERE,
                     BindOnce(
                         [](SequenceChecker* c, std::atomic<int>* v) {
                           if (c->CalledOnValidSequence()) ++*v;
                         },
                         checker.get(), &valid));
  }
  // The tasks hold raw pointers to locals, so they must finish before the count is read and the
  // locals go away.
  ThreadPoolInstance::Get()->FlushForTesting();
  EXPECT_EQ(50, valid.load());
  ThreadPoolInstance::Set(nullptr);
}

TEST(SequenceCheckerDeathTest, WrongSequenceIsFatal) {
  EXPECT_DEATH(
      {
        SEQUENCE_CHECKER(checker);
        std::thread([&] { DCHECK_CALLED_ON_VALID_SEQUENCE(checker); }).join();
      },
      "wrong sequence");
}

TEST(SequenceCheckerDeathTest, DebugCheckIsFatalInDebugBuilds) {
  SEQUENCE_CHECKER(checker);
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(checker);
  // When DCHECKs are off, the call from the wrong thread must return normally, so no death is
  // expected.
  if (!DCHECK_IS_ON()) {
    std::thread([&] { DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(checker); }).join();
    return;
  }
  EXPECT_DEATH(
      std::thread([&] { DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(checker); })
          .join(),
      "wrong sequence");
}

}  // namespace
}  // namespace base
