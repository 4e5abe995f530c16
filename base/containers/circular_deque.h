// circular_deque<T>: a queue in one ring buffer. push_back adds at the back,
// pop_front destroys the front element at once (while it is still in
// cache); the buffer keeps its capacity when emptied, and grows by doubling.
// Only the operations a FIFO needs.

#ifndef BASE_CONTAINERS_CIRCULAR_DEQUE_H_
#define BASE_CONTAINERS_CIRCULAR_DEQUE_H_

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "base/check.h"

namespace base {

template <typename T>
class circular_deque {
 public:
  circular_deque() = default;
  circular_deque(circular_deque&& other) noexcept { swap(other); }
  circular_deque& operator=(circular_deque&& other) noexcept {
    circular_deque(std::move(other)).swap(*this);
    return *this;
  }
  circular_deque(const circular_deque&) = delete;
  circular_deque& operator=(const circular_deque&) = delete;
  ~circular_deque() {
    clear();
    Deallocate(buffer_);
  }

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

  T& front() {
    CHECK(!empty());
    return buffer_[head_];
  }
  // The element |i| places from the front.
  T& operator[](size_t i) {
    CHECK(i < size_);
    return buffer_[Wrap(head_ + i)];
  }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) Grow();
    T* slot = buffer_ + Wrap(head_ + size_);
    std::construct_at(slot, std::forward<Args>(args)...);
    ++size_;
    return *slot;
  }
  void push_back(T&& value) { emplace_back(std::move(value)); }

  void pop_front() {
    CHECK(!empty());
    std::destroy_at(buffer_ + head_);
    head_ = Wrap(head_ + 1);
    if (--size_ == 0) head_ = 0;
  }

  void clear() {
    while (!empty()) pop_front();
  }

  void swap(circular_deque& other) noexcept {
    std::swap(buffer_, other.buffer_);
    std::swap(capacity_, other.capacity_);
    std::swap(head_, other.head_);
    std::swap(size_, other.size_);
  }

 private:
  static constexpr size_t kMinCapacity = 16;

  // Capacity is a power of two, so wrapping is a mask.
  size_t Wrap(size_t index) const { return index & (capacity_ - 1); }

  static T* Allocate(size_t n) {
    return static_cast<T*>(
        ::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
  }
  static void Deallocate(T* p) {
    if (p) ::operator delete(p, std::align_val_t(alignof(T)));
  }

  void Grow() {
    const size_t new_capacity = capacity_ ? 2 * capacity_ : kMinCapacity;
    T* new_buffer = Allocate(new_capacity);
    for (size_t i = 0; i < size_; ++i) {
      T* from = buffer_ + Wrap(head_ + i);
      std::construct_at(new_buffer + i, std::move(*from));
      std::destroy_at(from);
    }
    Deallocate(buffer_);
    buffer_ = new_buffer;
    capacity_ = new_capacity;
    head_ = 0;
  }

  T* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace base

#endif  // BASE_CONTAINERS_CIRCULAR_DEQUE_H_
