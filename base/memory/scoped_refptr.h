// scoped_refptr<T>: an owning pointer to a reference-counted object (any T
// with AddRef()/Release(), usually derived from RefCounted or
// RefCountedThreadSafe in ref_counted.h). MakeRefCounted<T>(args...) builds
// one; WrapRefCounted(raw) takes a reference on an existing object.

#ifndef BASE_MEMORY_SCOPED_REFPTR_H_
#define BASE_MEMORY_SCOPED_REFPTR_H_

#include <compare>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <type_traits>
#include <utility>

namespace base {

// Holds one reference while ptr_ is non-null: copying adds one, moving hands it over and
// destruction drops it.
template <typename T>
class scoped_refptr {
 public:
  using element_type = T;

  constexpr scoped_refptr() = default;
  constexpr scoped_refptr(std::nullptr_t) {}
  // This adds a reference. A pointer obtained from release() still carries its old one, so
  // wrapping it here would count it twice.
  scoped_refptr(T* p) : ptr_(p) {  // NOLINT: implicit by design
    if (ptr_) ptr_->AddRef();
  }
  scoped_refptr(const scoped_refptr& r) : scoped_refptr(r.ptr_) {}
  template <typename U>
  requires std::is_convertible_v<U*, T*> scoped_refptr(
      const scoped_refptr<U>& r)
      : scoped_refptr(r.get()) {}
  scoped_refptr(scoped_refptr&& r) noexcept
      : ptr_(std::exchange(r.ptr_, nullptr)) {}
  // release() empties the source without changing the count, so the reference crosses types with
  // no AddRef() or Release().
  template <typename U>
  requires std::is_convertible_v<U*, T*> scoped_refptr(scoped_refptr<U>&& r)
  noexcept : ptr_(r.release()) {}
  ~scoped_refptr() {
    if (ptr_) ptr_->Release();
  }

  scoped_refptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }
  scoped_refptr& operator=(T* p) { return *this = scoped_refptr(p); }
  // The by-value argument already holds its reference when the old one is dropped, as r is
  // destroyed. Copying a sole holder onto itself takes the count from 1 to 2 and back to 1.
  scoped_refptr& operator=(scoped_refptr r) noexcept {
    swap(r);
    return *this;
  }

  T* get() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // The swap makes ptr_ null before the temporary calls Release(), so a destructor that reaches
  // back to this pointer sees null.
  void reset() { scoped_refptr().swap(*this); }
  // Gives up ownership without dropping the reference.
  [[nodiscard]] T* release() { return std::exchange(ptr_, nullptr); }
  void swap(scoped_refptr& r) noexcept { std::swap(ptr_, r.ptr_); }

  template <typename U>
  bool operator==(const scoped_refptr<U>& r) const {
    return ptr_ == r.get();
  }
  bool operator==(std::nullptr_t) const { return !ptr_; }
  template <typename U>
  bool operator==(const U* p) const {
    return ptr_ == p;
  }
  // Orders by address; compare_three_way gives a total order even for pointers to unrelated
  // objects.
  template <typename U>
  auto operator<=>(const scoped_refptr<U>& r) const {
    return std::compare_three_way()(ptr_, r.get());
  }

 private:
  T* ptr_ = nullptr;
};

template <typename T, typename... Args>
scoped_refptr<T> MakeRefCounted(Args&&... args) {
  // The counters in ref_counted.h start at 0, so this first holder brings the count to 1.
  return scoped_refptr<T>(new T(std::forward<Args>(args)...));
}

template <typename T>
scoped_refptr<T> WrapRefCounted(T* t) {
  return scoped_refptr<T>(t);
}

template <typename T>
std::ostream& operator<<(std::ostream& out, const scoped_refptr<T>& p) {
  return out << p.get();
}

}  // namespace base

// Hashes the address, in agreement with operator==, so holders of one object find the same entry
// in an unordered container.
template <typename T>
struct std::hash<base::scoped_refptr<T>> {
  size_t operator()(const base::scoped_refptr<T>& p) const {
    return std::hash<T*>()(p.get());
  }
};

#endif  // BASE_MEMORY_SCOPED_REFPTR_H_
