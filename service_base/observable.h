// Observable<T>: a value owned by one component and watched from other
// sequences through Observer<T> objects.
//
// Each watching sequence keeps its own copy of the value; a change reaches
// that copy through one task posted to the sequence, after which the
// observers there are told. Reading on a watching sequence takes no lock.
//
//   Observable<DockingState> state(DockingState::kUndocked);
//   Observer<DockingState> watch = state.Observe();  // On the UI sequence.
//   watch.SetChangeCallback(base::BindRepeating(&Foo::OnChange, this));
//   state.SetValue(DockingState::kDocked);  // From any thread.
//
// Observers must be created, used and destroyed on one sequence;
// destroying one elsewhere is a fatal error.

#ifndef SERVICE_BASE_OBSERVABLE_H_
#define SERVICE_BASE_OBSERVABLE_H_

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"

namespace ondrel {

template <typename T>
class Observer;

namespace internal {

template <typename T>
class ObservableState : public base::RefCountedThreadSafe<ObservableState<T>> {
 public:
  explicit ObservableState(const T& initial) : value_(initial) {}
  ObservableState(const ObservableState&) = delete;
  ObservableState& operator=(const ObservableState&) = delete;

  void SetValue(const T& value) {
    base::AutoLock hold(lock_);
    value_ = value;
    // Posting under the lock keeps updates to one sequence in call order.
    for (PerSequenceInfo& info : sequences_) {
      info.task_runner->PostTask(
          base::Location("SetValue"),
          base::BindOnce(&SequenceObservers::Update,
                         base::Unretained(info.observers.get()), value));
    }
  }

  T ReadValue() const {
    base::AutoLock hold(lock_);
    return value_;
  }

  // Returns the address of the calling sequence's copy of the value.
  const T* Register(Observer<T>* observer) {
    base::scoped_refptr<base::SequencedTaskRunner> runner = CurrentRunner();
    base::AutoLock hold(lock_);
    PerSequenceInfo* info = Find(runner.get());
    if (!info) {
      sequences_.emplace_back(std::move(runner),
                              std::make_unique<SequenceObservers>(value_));
      info = &sequences_.back();
    }
    info->observers->list.push_back(observer);
    return &info->observers->value;
  }

  void Unregister(Observer<T>* observer) {
    base::scoped_refptr<base::SequencedTaskRunner> runner = CurrentRunner();
    base::AutoLock hold(lock_);
    PerSequenceInfo* info = Find(runner.get());
    std::vector<Observer<T>*>* list = info ? &info->observers->list : nullptr;
    // Anywhere else its sequence's copy would outlive it unguarded.
    CHECK(list &&
          std::find(list->begin(), list->end(), observer) != list->end())
        << "Observer destroyed on another sequence than its own";
    list->erase(std::remove(list->begin(), list->end(), observer), list->end());
    if (list->empty()) {
      // Order of records is not kept: the last one fills the gap.
      if (info != &sequences_.back()) *info = std::move(sequences_.back());
      sequences_.pop_back();
    }
  }

 private:
  friend class base::RefCountedThreadSafe<ObservableState<T>>;

  // The observers of one sequence and that sequence's copy of the value;
  // touched only on that sequence.
  struct SequenceObservers {
    explicit SequenceObservers(const T& initial) : value(initial) {}

    void Update(const T& new_value) {
      value = new_value;
      // A callback may destroy observers of this list, itself included:
      // run only those still registered.
      std::vector<Observer<T>*> snapshot = list;
      for (Observer<T>* observer : snapshot) {
        if (std::find(list.begin(), list.end(), observer) == list.end()) {
          continue;
        }
        observer->NotifyChange();
      }
    }

    std::vector<Observer<T>*> list;
    T value;
  };

  struct PerSequenceInfo {
    PerSequenceInfo(base::scoped_refptr<base::SequencedTaskRunner> runner,
                    std::unique_ptr<SequenceObservers> sequence_observers)
        : task_runner(std::move(runner)),
          observers(std::move(sequence_observers)) {}
    PerSequenceInfo(PerSequenceInfo&&) = default;
    PerSequenceInfo& operator=(PerSequenceInfo&& other) {
      Release();
      task_runner = std::move(other.task_runner);
      observers = std::move(other.observers);
      return *this;
    }
    ~PerSequenceInfo() { Release(); }

    // The observers' record dies on its own sequence, after every update
    // already queued there.
    void Release() {
      if (!observers) return;
      task_runner->PostTask(
          base::Location("~PerSequenceInfo"),
          base::BindOnce([](std::unique_ptr<SequenceObservers>) {},
                         std::move(observers)));
    }

    base::scoped_refptr<base::SequencedTaskRunner> task_runner;
    std::unique_ptr<SequenceObservers> observers;
  };

  ~ObservableState() = default;

  static base::scoped_refptr<base::SequencedTaskRunner> CurrentRunner() {
    CHECK(base::SequencedTaskRunner::HasCurrentDefault())
        << "Observers need a sequence with a task runner";
    return base::SequencedTaskRunner::GetCurrentDefault();
  }

  PerSequenceInfo* Find(base::SequencedTaskRunner* runner) {
    for (PerSequenceInfo& info : sequences_) {
      if (info.task_runner.get() == runner) return &info;
    }
    return nullptr;
  }

  mutable base::Lock lock_;
  T value_;
  std::vector<PerSequenceInfo> sequences_;
};

}  // namespace internal

template <typename T>
class Observer {
 public:
  // A new observer on the same value, on the calling sequence, without a
  // change callback.
  Observer(const Observer& other) : state_(other.state_) {
    value_ = state_->Register(this);
  }
  Observer& operator=(const Observer&) = delete;
  ~Observer() { state_->Unregister(this); }

  // The calling sequence's copy of the value.
  const T& ReadValue() const { return *value_; }

  // Runs after each change delivered to this sequence; not at
  // registration.
  void SetChangeCallback(base::RepeatingClosure on_change) {
    on_change_ = std::move(on_change);
  }

 private:
  template <typename U>
  friend class Observable;
  friend class internal::ObservableState<T>;

  explicit Observer(base::scoped_refptr<internal::ObservableState<T>> state)
      : state_(std::move(state)) {
    value_ = state_->Register(this);
  }

  void NotifyChange() {
    if (on_change_) on_change_.Run();
  }

  base::scoped_refptr<internal::ObservableState<T>> state_;
  const T* value_ = nullptr;
  base::RepeatingClosure on_change_;
};

template <typename T>
class Observable {
 public:
  explicit Observable(const T& initial)
      : state_(base::MakeRefCounted<internal::ObservableState<T>>(initial)) {}
  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;
  // Observers keep the last value delivered to them.
  ~Observable() = default;

  // Any thread. Every watching sequence is told, even of an equal value.
  void SetValue(const T& value) { state_->SetValue(value); }
  // Any thread.
  T ReadValue() const { return state_->ReadValue(); }
  // An observer on the calling sequence.
  Observer<T> Observe() { return Observer<T>(state_); }

 private:
  base::scoped_refptr<internal::ObservableState<T>> state_;
};

}  // namespace ondrel

#endif  // SERVICE_BASE_OBSERVABLE_H_
