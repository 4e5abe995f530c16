// RefCountedStaticMemory: shared, read-only bytes that outlive every holder
// (a mapped file kept for the process's life, say); holders share the view,
// never the ownership.

#ifndef BASE_MEMORY_REF_COUNTED_MEMORY_H_
#define BASE_MEMORY_REF_COUNTED_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/memory/ref_counted.h"

namespace base {

class RefCountedStaticMemory
    : public RefCountedThreadSafe<RefCountedStaticMemory> {
 public:
  RefCountedStaticMemory(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  RefCountedStaticMemory(const RefCountedStaticMemory&) = delete;
  RefCountedStaticMemory& operator=(const RefCountedStaticMemory&) = delete;

  const uint8_t* front() const { return data_; }
  size_t size() const { return size_; }
  std::string_view as_string_view() const {
    return {reinterpret_cast<const char*>(data_), size_};
  }

 private:
  friend class RefCountedThreadSafe<RefCountedStaticMemory>;
  ~RefCountedStaticMemory() = default;

  const uint8_t* const data_;
  const size_t size_;
};

}  // namespace base

#endif  // BASE_MEMORY_REF_COUNTED_MEMORY_H_
