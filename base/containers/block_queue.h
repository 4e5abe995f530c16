// BlockQueue<T>: a FIFO kept in a chain of fixed-size blocks.
//
// push_back fills the last block and chains a new one when it is full, so
// growing never moves elements; pop_front destroys the front element at once
// (while it is still in cache) and recycles a block as soon as it is empty.
// Recycled blocks wait in a small cache of spare blocks, newest first, for
// the next blocks the queue (or another one, see give_spare_blocks_to)
// needs: a queue that fills and drains reuses warm memory rather than
// touching fresh pages. splice_back moves a whole queue's chain in constant
// time. Only the operations a FIFO needs; not thread-safe.

#ifndef BASE_CONTAINERS_BLOCK_QUEUE_H_
#define BASE_CONTAINERS_BLOCK_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "base/check.h"

namespace base {

template <typename T>
class BlockQueue {
 public:
  // About one page per block; at least one element.
  static constexpr size_t kBlockBytes = 4096;
  // Spare blocks kept for reuse; beyond that the oldest spare is freed.
  static constexpr size_t kMaxSpareBlocks = 16;

  BlockQueue() = default;
  BlockQueue(const BlockQueue&) = delete;
  BlockQueue& operator=(const BlockQueue&) = delete;
  ~BlockQueue() {
    clear();
    Free(head_);
    while (spare_count_ > 0) Free(TakeSpare());
  }

  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }

  T& front() {
    CHECK(!empty());
    return *head_->at(head_->begin);
  }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (!tail_ || tail_->end == kPerBlock) AppendBlock();
    T* slot = tail_->at(tail_->end);
    std::construct_at(slot, std::forward<Args>(args)...);
    ++tail_->end;
    ++size_;
    return *slot;
  }
  void push_back(T&& value) { emplace_back(std::move(value)); }

  void pop_front() {
    CHECK(!empty());
    std::destroy_at(head_->at(head_->begin));
    ++head_->begin;
    --size_;
    if (head_->begin < head_->end) return;
    if (head_ == tail_) {
      // The only block: start it over rather than give it away.
      head_->begin = head_->end = 0;
      return;
    }
    Block* done = head_;
    head_ = head_->next;
    Recycle(done);
  }

  void clear() {
    while (!empty()) pop_front();
  }

  // Moves every element of |other| behind this queue's, in order, without
  // moving the elements themselves; |other| is left empty.
  void splice_back(BlockQueue& other) {
    if (other.empty()) return;
    if (empty() && head_) {
      Recycle(head_);
      head_ = tail_ = nullptr;
    }
    if (tail_) {
      tail_->next = other.head_;
    } else {
      head_ = other.head_;
    }
    tail_ = other.tail_;
    size_ += other.size_;
    other.head_ = other.tail_ = nullptr;
    other.size_ = 0;
  }

  // Hands this queue's spare blocks to |other|, newest last, so that
  // |other| fills them next.
  void give_spare_blocks_to(BlockQueue& other) {
    Block* spares[kMaxSpareBlocks];
    size_t count = 0;
    while (spare_count_ > 0) spares[count++] = TakeSpare();
    while (count > 0) other.Recycle(spares[--count]);
  }

  size_t spare_blocks_for_testing() const { return spare_count_; }

 private:
  struct Block {
    Block* next = nullptr;
    uint32_t begin = 0;  // The first live element.
    uint32_t end = 0;    // One past the last live element.
    T* at(uint32_t i) { return reinterpret_cast<T*>(this + 1) + i; }
  };
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "over-aligned elements");
  static constexpr size_t kHeader =
      (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);
  static constexpr size_t kPerBlock =
      sizeof(T) + kHeader < kBlockBytes ? (kBlockBytes - kHeader) / sizeof(T)
                                        : 1;
  static_assert(sizeof(Block) == kHeader, "elements follow the header");

  void AppendBlock() {
    Block* block = spare_count_ > 0 ? TakeSpare() : Allocate();
    block->next = nullptr;
    block->begin = block->end = 0;
    if (tail_) {
      tail_->next = block;
    } else {
      head_ = block;
    }
    tail_ = block;
  }

  // Keeps |block| as the newest spare; when the cache is full the oldest
  // spare is freed.
  void Recycle(Block* block) {
    if (spare_count_ == kMaxSpareBlocks) {
      Free(spares_[spare_oldest_]);
      spare_oldest_ = (spare_oldest_ + 1) % kMaxSpareBlocks;
      --spare_count_;
    }
    spares_[(spare_oldest_ + spare_count_) % kMaxSpareBlocks] = block;
    ++spare_count_;
  }

  // The newest spare.
  Block* TakeSpare() {
    --spare_count_;
    return spares_[(spare_oldest_ + spare_count_) % kMaxSpareBlocks];
  }

  static Block* Allocate() {
    void* memory = ::operator new(kHeader + kPerBlock * sizeof(T));
    return ::new (memory) Block;
  }
  static void Free(Block* block) {
    if (block) ::operator delete(block);
  }

  Block* head_ = nullptr;
  Block* tail_ = nullptr;
  size_t size_ = 0;
  Block* spares_[kMaxSpareBlocks];
  size_t spare_oldest_ = 0;
  size_t spare_count_ = 0;
};

}  // namespace base

#endif  // BASE_CONTAINERS_BLOCK_QUEUE_H_
