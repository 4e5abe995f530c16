// ObserverListThreadSafe<T>: observers on any sequences.
//
// AddObserver() records the caller's sequence. Notify() posts the call to
// every observer on its own sequence, so it always arrives after Notify()
// returns, never inside it. An observer removed before its call is
// delivered is not called. Held by scoped_refptr.
//
//   observers_->Notify(FROM_HERE, &Observer::OnConnectionChange, state);

#ifndef BASE_OBSERVER_LIST_THREADSAFE_H_
#define BASE_OBSERVER_LIST_THREADSAFE_H_

#include <algorithm>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"

namespace base {

template <class ObserverType>
class ObserverListThreadSafe
    : public RefCountedThreadSafe<ObserverListThreadSafe<ObserverType>> {
 public:
  ObserverListThreadSafe() = default;
  ObserverListThreadSafe(const ObserverListThreadSafe&) = delete;
  ObserverListThreadSafe& operator=(const ObserverListThreadSafe&) = delete;

  // Must be called on a sequence with a default runner.
  void AddObserver(ObserverType* observer) {
    CHECK(observer);
    scoped_refptr<SequencedTaskRunner> runner =
        SequencedTaskRunner::GetCurrentDefault();
    AutoLock lock(lock_);
    CHECK(Find(observer) == observers_.end()) << "observer added twice";
    observers_.push_back({observer, std::move(runner), ++generation_});
  }

  void RemoveObserver(ObserverType* observer) {
    AutoLock lock(lock_);
    auto it = Find(observer);
    if (it != observers_.end()) observers_.erase(it);
  }

  template <typename Method, typename... Params>
  void Notify(const Location& from_here, Method method, Params&&... params) {
    RepeatingCallback<void(ObserverType*)> call = BindRepeating(
        [](Method method, const std::decay_t<Params>&... params,
           ObserverType* observer) { (observer->*method)(params...); },
        method, std::forward<Params>(params)...);
    AutoLock lock(lock_);
    for (const Entry& entry : observers_) {
      entry.runner->PostTask(
          from_here, BindOnce(&ObserverListThreadSafe::Deliver,
                              scoped_refptr<ObserverListThreadSafe>(this),
                              entry.observer, entry.generation, call));
    }
  }

 private:
  friend class RefCountedThreadSafe<ObserverListThreadSafe<ObserverType>>;
  ~ObserverListThreadSafe() = default;

  struct Entry {
    ObserverType* observer;
    scoped_refptr<SequencedTaskRunner> runner;
    // Tells a re-added observer from the one a notification was meant for.
    uint64_t generation;
  };

  void Deliver(ObserverType* observer, uint64_t generation,
               const RepeatingCallback<void(ObserverType*)>& call) {
    {
      AutoLock lock(lock_);
      auto it = Find(observer);
      if (it == observers_.end() || it->generation != generation) return;
    }
    call.Run(observer);
  }

  typename std::vector<Entry>::iterator Find(ObserverType* observer) {
    return std::find_if(
        observers_.begin(), observers_.end(),
        [observer](const Entry& e) { return e.observer == observer; });
  }

  Lock lock_;
  std::vector<Entry> observers_;  // In the order added.
  uint64_t generation_ = 0;
};

}  // namespace base

#endif  // BASE_OBSERVER_LIST_THREADSAFE_H_
