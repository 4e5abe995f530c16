// Reference counting for objects shared by scoped_refptr.
//
// RefCounted<T>: a plain counter; the object and every reference to it must
// stay on one sequence. RefCountedThreadSafe<T, Traits>: an atomic counter;
// references may be taken and dropped on any thread, and Traits::Destruct
// decides where the last one deletes the object. Subclasses keep their
// destructor private and befriend the base:
//
//   class Foo : public base::RefCountedThreadSafe<Foo> {
//    private:
//     friend class base::RefCountedThreadSafe<Foo>;
//     ~Foo();
//   };

#ifndef BASE_MEMORY_REF_COUNTED_H_
#define BASE_MEMORY_REF_COUNTED_H_

#include <atomic>
#include <cstdint>

#include "base/check.h"
#include "base/memory/scoped_refptr.h"

namespace base {

template <typename T>
class RefCounted {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  void AddRef() const { ++ref_count_; }
  void Release() const {
    DCHECK_GT(ref_count_, 0);
    if (--ref_count_ == 0) delete static_cast<const T*>(this);
  }
  bool HasOneRef() const { return ref_count_ == 1; }
  bool HasAtLeastOneRef() const { return ref_count_ >= 1; }

 protected:
  RefCounted() = default;
  ~RefCounted() { DCHECK_EQ(ref_count_, 0) << "deleted while referenced"; }

 private:
  mutable int32_t ref_count_ = 0;
};

template <typename T, typename Traits>
class RefCountedThreadSafe;

// Deletes the object on whichever thread drops the last reference.
template <typename T>
struct DefaultRefCountedThreadSafeTraits {
  static void Destruct(const T* x) {
    RefCountedThreadSafe<T, DefaultRefCountedThreadSafeTraits>::DeleteInternal(
        x);
  }
};

template <typename T, typename Traits = DefaultRefCountedThreadSafeTraits<T>>
class RefCountedThreadSafe {
 public:
  RefCountedThreadSafe(const RefCountedThreadSafe&) = delete;
  RefCountedThreadSafe& operator=(const RefCountedThreadSafe&) = delete;

  void AddRef() const { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const {
    const int32_t before = ref_count_.fetch_sub(1, std::memory_order_acq_rel);
    DCHECK_GT(before, 0);
    if (before == 1) Traits::Destruct(static_cast<const T*>(this));
  }
  bool HasOneRef() const {
    return ref_count_.load(std::memory_order_acquire) == 1;
  }
  bool HasAtLeastOneRef() const {
    return ref_count_.load(std::memory_order_acquire) >= 1;
  }

 protected:
  RefCountedThreadSafe() = default;
  ~RefCountedThreadSafe() {
    DCHECK_EQ(ref_count_.load(), 0) << "deleted while referenced";
  }

 private:
  friend struct DefaultRefCountedThreadSafeTraits<T>;
  static void DeleteInternal(const T* x) { delete x; }

  mutable std::atomic<int32_t> ref_count_{0};
};

}  // namespace base

#endif  // BASE_MEMORY_REF_COUNTED_H_
