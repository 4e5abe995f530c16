// Callback lists: a set of callbacks run together by Notify(), in the
// order added.
//
//   base::RepeatingClosureList on_change_;
//   base::CallbackListSubscription sub = on_change_.Add(callback);
//   on_change_.Notify();
//
// Destroying the subscription removes its callback, also during a
// Notify() (a removed callback is not run afterwards in that pass) and
// also after the list is gone. A OnceCallbackList runs each callback once
// and then drops it.

#ifndef BASE_CALLBACK_LIST_H_
#define BASE_CALLBACK_LIST_H_

#include <list>
#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"

namespace base {

// Removes a callback from its list when destroyed.
class CallbackListSubscription {
 public:
  CallbackListSubscription() = default;
  explicit CallbackListSubscription(OnceClosure remove)
      : remove_(std::move(remove)) {}
  CallbackListSubscription(CallbackListSubscription&&) = default;
  CallbackListSubscription& operator=(CallbackListSubscription&& other) {
    if (this != &other) {
      Run();
      remove_ = std::move(other.remove_);
    }
    return *this;
  }
  ~CallbackListSubscription() { Run(); }
  explicit operator bool() const { return !remove_.is_null(); }

 private:
  void Run() {
    if (remove_) std::move(remove_).Run();
  }
  OnceClosure remove_;
};

namespace internal {

template <typename CallbackType>
class CallbackListBase {
 public:
  CallbackListBase() = default;
  CallbackListBase(const CallbackListBase&) = delete;
  CallbackListBase& operator=(const CallbackListBase&) = delete;

  [[nodiscard]] CallbackListSubscription Add(CallbackType cb) {
    CHECK(cb) << "adding a null callback";
    auto it = callbacks_.insert(callbacks_.end(), Entry{std::move(cb)});
    return CallbackListSubscription(
        BindOnce(&CallbackListBase::Remove, weak_factory_.GetWeakPtr(), it));
  }

  // Runs when a subscription removes its callback.
  void set_removal_callback(const RepeatingClosure& callback) {
    removal_callback_ = callback;
  }

  bool empty() const {
    for (const Entry& e : callbacks_) {
      if (!e.callback.is_null()) return false;
    }
    return true;
  }

 protected:
  // A once-callback that ran stays (null) until its subscription goes, so
  // that removal finds it; a removed one is erased.
  struct Entry {
    CallbackType callback;
    bool removed = false;
  };
  using Iterator = typename std::list<Entry>::iterator;

  template <typename Run>
  void NotifyImpl(Run run) {
    ++iterating_;
    // Callbacks added during this pass are not run in it.
    const Iterator end = callbacks_.end();
    Iterator last = callbacks_.empty() ? end : std::prev(end);
    if (!callbacks_.empty()) {
      for (Iterator it = callbacks_.begin();; ++it) {
        if (!it->callback.is_null()) run(it->callback);
        if (it == last) break;
      }
    }
    if (--iterating_ == 0)
      std::erase_if(callbacks_, [](const Entry& e) { return e.removed; });
  }

 private:
  void Remove(Iterator it) {
    if (iterating_ > 0) {
      it->callback.Reset();  // Erased when the pass ends.
      it->removed = true;
    } else {
      callbacks_.erase(it);
    }
    if (removal_callback_) removal_callback_.Run();
  }

  std::list<Entry> callbacks_;
  int iterating_ = 0;
  RepeatingClosure removal_callback_;
  WeakPtrFactory<CallbackListBase> weak_factory_{this};
};

}  // namespace internal

template <typename Signature>
class RepeatingCallbackList;
template <typename Signature>
class OnceCallbackList;

template <typename... Args>
class RepeatingCallbackList<void(Args...)>
    : public internal::CallbackListBase<RepeatingCallback<void(Args...)>> {
 public:
  template <typename... RunArgs>
  void Notify(RunArgs&&... args) {
    this->NotifyImpl([&](RepeatingCallback<void(Args...)>& cb) {
      RepeatingCallback<void(Args...)> copy = cb;  // Survives removal.
      copy.Run(args...);
    });
  }
};

template <typename... Args>
class OnceCallbackList<void(Args...)>
    : public internal::CallbackListBase<OnceCallback<void(Args...)>> {
 public:
  template <typename... RunArgs>
  void Notify(RunArgs&&... args) {
    this->NotifyImpl(
        [&](OnceCallback<void(Args...)>& cb) { std::move(cb).Run(args...); });
  }
};

using RepeatingClosureList = RepeatingCallbackList<void()>;
using OnceClosureList = OnceCallbackList<void()>;

}  // namespace base

#endif  // BASE_CALLBACK_LIST_H_
