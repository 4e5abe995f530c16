// Owning pointer to a generated struct or union, with value-style Clone and
// Equals when the pointee offers them.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_STRUCT_PTR_H_
#define MOJO_PUBLIC_CPP_BINDINGS_STRUCT_PTR_H_

#include <cstddef>
#include <memory>
#include <utility>

namespace mojo {

// Wraps a unique_ptr, so it moves but does not copy, and a moved-from pointer is null; Clone
// copies explicitly, through the pointee's own Clone. Null is a valid state that Clone and Equals
// handle, while -> and * need a pointee.
template <typename S>
class StructPtr {
 public:
  using Struct = S;

  StructPtr() = default;
  StructPtr(std::nullptr_t) {}  // NOLINT: implicit like a pointer.
  // The tag separates StructPtr(std::in_place), which builds an S from no arguments, from
  // StructPtr(), which is null.
  template <typename... Args>
  explicit StructPtr(std::in_place_t, Args&&... args)
      : ptr_(new S(std::forward<Args>(args)...)) {}
  explicit StructPtr(std::unique_ptr<S> ptr) : ptr_(std::move(ptr)) {}
  StructPtr(StructPtr&&) = default;
  StructPtr& operator=(StructPtr&&) = default;
  StructPtr& operator=(std::nullptr_t) {
    ptr_.reset();
    return *this;
  }

  S* get() const { return ptr_.get(); }
  S* operator->() const { return ptr_.get(); }
  S& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  bool is_null() const { return ptr_ == nullptr; }
  void reset() { ptr_.reset(); }

  StructPtr Clone() const { return ptr_ ? ptr_->Clone() : StructPtr(); }
  bool Equals(const StructPtr& other) const {
    // Two nulls are equal, a null and a non-null are not; past this check both sides can be
    // dereferenced.
    if (is_null() || other.is_null())
      return is_null() && other.is_null();
    return ptr_->Equals(*other.ptr_);
  }
  bool operator==(const StructPtr& other) const { return Equals(other); }

 private:
  std::unique_ptr<S> ptr_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_STRUCT_PTR_H_
