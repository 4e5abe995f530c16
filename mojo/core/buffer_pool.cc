/*
 * Keeps large vectors in one mutex-guarded deque, ordered by the time they were given. Give
 * appends at the back and Take searches from there, while expiry and eviction remove from the
 * front. Under the lock, the byte count equals the summed capacities of the kept buffers, and an
 * atomic flag mirrors whether there are any, so an empty pool costs its readers no lock.
 */
#include "mojo/core/buffer_pool.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

#include "base/no_destructor.h"

namespace mojo::core {
namespace {

struct Kept {
  std::vector<uint8_t> buffer;
  base::TimeTicks given;
};

class Pool {
 public:
  std::vector<uint8_t> Take(size_t min_capacity, size_t max_capacity) {
    // Relaxed order is enough because the flag is only a hint and the deque is read under the
    // lock. A stale false costs a fresh allocation, a stale true one fruitless search.
    if (!has_buffers_.load(std::memory_order_relaxed)) return {};
    std::lock_guard<std::mutex> hold(lock_);
    ReleaseIdleLocked(base::TimeTicks::Now());
    // Newest first: the most likely to be still in cache.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
      if (it->buffer.capacity() < min_capacity ||
          it->buffer.capacity() > max_capacity) {
        continue;
      }
      std::vector<uint8_t> buffer = std::move(it->buffer);
      // Read from the local vector: the move took the storage along, so the kept entry no longer
      // has this capacity.
      bytes_ -= buffer.capacity();
      // Turns the reverse iterator into a forward one to the same element. With {A, B} kept and
      // |it| at B, it.base() is the end and std::next(it).base() is B.
      kept_.erase(std::next(it).base());
      has_buffers_.store(!kept_.empty(), std::memory_order_relaxed);
      return buffer;
    }
    return {};
  }

  void Give(std::vector<uint8_t>&& buffer) {
    const size_t capacity = buffer.capacity();
    // A refused buffer is not moved from, so it stays with the caller. The upper limit also
    // guarantees that the eviction loop below can make enough room.
    if (capacity < BufferPool::kMinBytes || capacity > BufferPool::kMaxBytes)
      return;
    std::lock_guard<std::mutex> hold(lock_);
    // Read under the lock, so that times in the deque never decrease from front to back; expiry
    // depends on that.
    const base::TimeTicks now = base::TimeTicks::Now();
    ReleaseIdleLocked(now);
    // Make room by letting the oldest go.
    while (!kept_.empty() && bytes_ + capacity > BufferPool::kMaxBytes) {
      bytes_ -= kept_.front().buffer.capacity();
      kept_.pop_front();
    }
    bytes_ += capacity;
    kept_.push_back({std::move(buffer), now});
    has_buffers_.store(true, std::memory_order_relaxed);
  }

  void ReleaseIdle() {
    if (!has_buffers_.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> hold(lock_);
    ReleaseIdleLocked(base::TimeTicks::Now());
  }

  // Expires nothing first, so buffers past their idle time still count until another call drops
  // them.
  size_t bytes() {
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
  }

  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    kept_.clear();
    bytes_ = 0;
    has_buffers_.store(false, std::memory_order_relaxed);
  }

 private:
  // The caller holds lock_. Stops at the first buffer young enough, since those behind it are
  // younger still or equal. An age of exactly kIdleTime counts as idle.
  void ReleaseIdleLocked(base::TimeTicks now) {
    while (!kept_.empty() &&
           now - kept_.front().given >= BufferPool::kIdleTime) {
      bytes_ -= kept_.front().buffer.capacity();
      kept_.pop_front();
    }
    has_buffers_.store(!kept_.empty(), std::memory_order_relaxed);
  }

  std::mutex lock_;
  std::deque<Kept> kept_;  // Oldest first.
  size_t bytes_ = 0;
  std::atomic<bool> has_buffers_{false};
};

Pool& GetPool() {
  // Never destroyed, so threads still running at exit can use the pool.
  static base::NoDestructor<Pool> pool;
  return *pool;
}

}  // namespace

std::vector<uint8_t> BufferPool::Take(size_t min_capacity,
                                      size_t max_capacity) {
  return GetPool().Take(min_capacity, max_capacity);
}

void BufferPool::Give(std::vector<uint8_t>&& buffer) {
  GetPool().Give(std::move(buffer));
}

void BufferPool::ReleaseIdle() { GetPool().ReleaseIdle(); }

size_t BufferPool::kept_bytes_for_testing() { return GetPool().bytes(); }

void BufferPool::ClearForTesting() { GetPool().Clear(); }

}  // namespace mojo::core
