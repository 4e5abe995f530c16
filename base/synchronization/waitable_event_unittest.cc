/*
 * Exercises both reset policies of WaitableEvent, then hand-offs between two threads through the
 * event and through ConditionVariable with a Lock.
 */
#include "base/synchronization/waitable_event.h"

#include <thread>

#include "base/synchronization/condition_variable.h"
#include "base/synchronization/lock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(WaitableEventTest, ManualStaysSignalledAutoResetsOnConsume) {
  WaitableEvent manual(WaitableEvent::ResetPolicy::MANUAL);
  EXPECT_FALSE(manual.IsSignaled());
  manual.Signal();
  EXPECT_TRUE(manual.IsSignaled());
  EXPECT_TRUE(manual.IsSignaled());
  manual.Wait();
  // A zero delta polls, and the flag is still set because neither IsSignaled() nor Wait() clears a
  // manual event.
  EXPECT_TRUE(manual.TimedWait(TimeDelta()));
  manual.Reset();
  EXPECT_FALSE(manual.TimedWait(Milliseconds(1)));

  WaitableEvent automatic(WaitableEvent::ResetPolicy::AUTOMATIC,
                          WaitableEvent::InitialState::SIGNALED);
  EXPECT_TRUE(automatic.IsSignaled());
  EXPECT_FALSE(automatic.IsSignaled());  // Consumed.
  automatic.Signal();
  automatic.Wait();
  EXPECT_FALSE(automatic.TimedWait(TimeDelta()));
}

TEST(WaitableEventTest, WakesWaiterOnAnotherThread) {
  WaitableEvent event;
  std::thread t([&] { event.Signal(); });
  // Either order works: if the thread signals first, the flag is already set and this returns at
  // once.
  event.Wait();
  t.join();
  EXPECT_TRUE(event.IsSignaled());
}

TEST(ConditionVariableTest, WaitReleasesAndRetakesLock) {
  Lock lock;
  ConditionVariable cv(&lock);
  bool ready = false;
  std::thread t([&] {
    AutoLock hold(lock);
    // Set under the lock, so the waiter cannot test ready, miss the Signal() and then go to sleep.
    ready = true;
    cv.Signal();
  });
  {
    // The scope gives the lock back before it is taken again below, since Lock is not recursive.
    AutoLock hold(lock);
    while (!ready) cv.Wait();
    lock.AssertAcquired();
  }
  t.join();
  AutoLock hold(lock);
  cv.TimedWait(Milliseconds(1));  // Times out and holds the lock again.
  EXPECT_FALSE(lock.Try());
}

}  // namespace
}  // namespace base
