// Lock: a non-recursive mutex. AutoLock holds it for a scope, AutoUnlock
// releases it for a scope. Acquiring a Lock the thread already holds is a
// fatal error (checked in debug builds).

#ifndef BASE_SYNCHRONIZATION_LOCK_H_
#define BASE_SYNCHRONIZATION_LOCK_H_

#include <atomic>
#include <mutex>
#include <thread>

#include "base/check.h"

namespace base {

class ConditionVariable;

class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire() {
    DCHECK(owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
        << "Lock acquired twice by one thread";
    mutex_.lock();
    MarkOwned();
  }
  void Release() {
    MarkUnowned();
    mutex_.unlock();
  }
  bool Try() {
    if (!mutex_.try_lock()) return false;
    MarkOwned();
    return true;
  }
  void AssertAcquired() const {
    DCHECK(owner_.load(std::memory_order_relaxed) ==
           std::this_thread::get_id());
  }
  void AssertNotHeld() const {
    DCHECK(owner_.load(std::memory_order_relaxed) !=
           std::this_thread::get_id());
  }

 private:
  friend class ConditionVariable;

  // The owner is tracked only for the debug checks above: asking for the
  // thread id on every acquire costs as much as the uncontended lock.
  void MarkOwned() {
#if DCHECK_IS_ON()
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
  }
  void MarkUnowned() {
#if DCHECK_IS_ON()
    owner_.store(std::thread::id(), std::memory_order_relaxed);
#endif
  }

  std::mutex mutex_;
  std::atomic<std::thread::id> owner_;
};

class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;
  ~AutoLock() { lock_.Release(); }

 private:
  Lock& lock_;
};

class AutoUnlock {
 public:
  explicit AutoUnlock(Lock& lock) : lock_(lock) {
    lock_.AssertAcquired();
    lock_.Release();
  }
  AutoUnlock(const AutoUnlock&) = delete;
  AutoUnlock& operator=(const AutoUnlock&) = delete;
  ~AutoUnlock() { lock_.Acquire(); }

 private:
  Lock& lock_;
};

}  // namespace base

#endif  // BASE_SYNCHRONIZATION_LOCK_H_
