// ObserverList<T>: observers of one sequence, notified in the order added.
//
//   for (Observer& observer : observers_)
//     observer.OnChanged();
//
// An observer may remove itself or any other during a notification; a
// removed observer is not called afterwards in that pass. Observers added
// during a notification are notified in the same pass. Adding one twice is
// a fatal error. Not thread-safe: see ObserverListThreadSafe.

#ifndef BASE_OBSERVER_LIST_H_
#define BASE_OBSERVER_LIST_H_

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/check.h"

namespace base {

// A base for observer interfaces, kept for code that names it.
class CheckedObserver {
 public:
  virtual ~CheckedObserver() = default;
};

template <class ObserverType, bool check_empty = false>
class ObserverList {
 public:
  class Iter {
   public:
    Iter(ObserverList* list, size_t index) : list_(list), index_(index) {
      if (!list_) return;  // The end marker.
      ++list_->iterating_;
      SkipRemoved();
    }
    Iter(const Iter& other) : Iter(other.list_, other.index_) {}
    Iter& operator=(const Iter&) = delete;
    ~Iter() {
      if (list_ && --list_->iterating_ == 0) list_->Compact();
    }
    ObserverType& operator*() const { return *list_->observers_[index_]; }
    ObserverType* operator->() const { return list_->observers_[index_]; }
    Iter& operator++() {
      ++index_;
      SkipRemoved();
      return *this;
    }
    // Only comparison with end() is meaningful; end is "past the last
    // observer now in the list".
    bool operator==(const Iter& other) const {
      return AtEnd() == other.AtEnd();
    }

   private:
    friend class ObserverList;

    bool AtEnd() const { return !list_ || index_ >= list_->observers_.size(); }
    void SkipRemoved() {
      while (index_ < list_->observers_.size() && !list_->observers_[index_]) {
        ++index_;
      }
    }

    ObserverList* list_ = nullptr;
    size_t index_ = 0;
  };

  ObserverList() = default;
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;
  ~ObserverList() {
    if constexpr (check_empty) {
      Compact();
      CHECK(observers_.empty()) << "observers left in the list";
    }
  }

  void AddObserver(ObserverType* observer) {
    CHECK(observer);
    CHECK(!HasObserver(observer)) << "observer added twice";
    observers_.push_back(observer);
  }

  void RemoveObserver(const ObserverType* observer) {
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it == observers_.end()) return;
    if (iterating_ > 0)
      *it = nullptr;  // Compacted when the last iteration ends.
    else
      observers_.erase(it);
  }

  bool HasObserver(const ObserverType* observer) const {
    return observer && std::find(observers_.begin(), observers_.end(),
                                 observer) != observers_.end();
  }

  void Clear() {
    if (iterating_ > 0)
      std::fill(observers_.begin(), observers_.end(), nullptr);
    else
      observers_.clear();
  }

  bool empty() const {
    return std::all_of(observers_.begin(), observers_.end(),
                       [](ObserverType* o) { return o == nullptr; });
  }

  Iter begin() { return Iter(this, 0); }
  Iter end() { return Iter(nullptr, 0); }

 private:
  void Compact() { std::erase(observers_, nullptr); }

  std::vector<ObserverType*> observers_;
  int iterating_ = 0;
};

}  // namespace base

#endif  // BASE_OBSERVER_LIST_H_
