// WeakPtr<T>: a pointer that becomes null once its WeakPtrFactory is
// destroyed or InvalidateWeakPtrs() is called.
//
// Declare the factory as the last member of its owner, so that it is
// destroyed (and the pointers invalidated) first:
//
//   class Controller {
//     ...
//     base::WeakPtrFactory<Controller> weak_factory_{this};
//   };
//
// Sequence rule: a WeakPtr may be created, copied, moved and destroyed on
// any sequence (so a component can hand one to a task it posts from another
// sequence), but it may be dereferenced or tested only on the sequence that
// owns the object and invalidates the pointers; there the answer is exact.
// On other sequences a test would race with invalidation, so pointers are
// only carried through to tasks that run on the owner's sequence. A
// callback bound to a method through a WeakPtr does nothing once the
// pointer is invalid.

#ifndef BASE_MEMORY_WEAK_PTR_H_
#define BASE_MEMORY_WEAK_PTR_H_

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "base/check.h"
#include "base/memory/ref_counted.h"

namespace base {

template <typename T>
class WeakPtr;
template <typename T>
class WeakPtrFactory;

namespace internal {

// Shared between a factory and the pointers it handed out.
class WeakReferenceFlag : public RefCountedThreadSafe<WeakReferenceFlag> {
 public:
  bool IsValid() const { return valid_.load(std::memory_order_acquire); }
  void Invalidate() { valid_.store(false, std::memory_order_release); }

 private:
  friend class RefCountedThreadSafe<WeakReferenceFlag>;
  ~WeakReferenceFlag() = default;
  std::atomic<bool> valid_{true};
};

}  // namespace internal

template <typename T>
class WeakPtr {
 public:
  WeakPtr() = default;
  WeakPtr(std::nullptr_t) {}
  template <typename U>
  requires std::is_convertible_v<U*, T*> WeakPtr(const WeakPtr<U>& other)
      : flag_(other.flag_), ptr_(other.ptr_) {}
  template <typename U>
  requires std::is_convertible_v<U*, T*> WeakPtr(WeakPtr<U>&& other)
      : flag_(std::move(other.flag_)),
        ptr_(std::exchange(other.ptr_, nullptr)) {}

  T* get() const { return (flag_ && flag_->IsValid()) ? ptr_ : nullptr; }
  T& operator*() const {
    T* p = get();
    CHECK(p) << "dereferencing an invalid WeakPtr";
    return *p;
  }
  T* operator->() const {
    T* p = get();
    CHECK(p) << "dereferencing an invalid WeakPtr";
    return p;
  }
  explicit operator bool() const { return get() != nullptr; }

  void reset() {
    flag_ = nullptr;
    ptr_ = nullptr;
  }
  // False once the pointer is surely invalid; may be called on any
  // sequence (a true answer can be stale there).
  bool MaybeValid() const { return flag_ && flag_->IsValid(); }
  // True if the pointer was valid once and its object has gone.
  bool WasInvalidated() const { return flag_ && !flag_->IsValid(); }

  bool operator==(std::nullptr_t) const { return get() == nullptr; }

 private:
  template <typename U>
  friend class WeakPtr;
  friend class WeakPtrFactory<T>;

  WeakPtr(scoped_refptr<internal::WeakReferenceFlag> flag, T* ptr)
      : flag_(std::move(flag)), ptr_(ptr) {}

  scoped_refptr<internal::WeakReferenceFlag> flag_;
  T* ptr_ = nullptr;
};

template <typename T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* ptr)
      : ptr_(ptr), flag_(MakeRefCounted<internal::WeakReferenceFlag>()) {}
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;
  ~WeakPtrFactory() { flag_->Invalidate(); }

  WeakPtr<T> GetWeakPtr() const { return WeakPtr<T>(flag_, ptr_); }
  // Invalidates every pointer handed out so far; later ones are valid.
  // Call on the owner's sequence, not concurrently with GetWeakPtr().
  void InvalidateWeakPtrs() {
    flag_->Invalidate();
    flag_ = MakeRefCounted<internal::WeakReferenceFlag>();
  }
  bool HasWeakPtrs() const { return !flag_->HasOneRef(); }

 private:
  T* const ptr_;
  scoped_refptr<internal::WeakReferenceFlag> flag_;
};

}  // namespace base

#endif  // BASE_MEMORY_WEAK_PTR_H_
