// Reference-counted byte buffers that stay alive while a socket operation
// that uses them is pending.

#ifndef NET_BASE_IO_BUFFER_H_
#define NET_BASE_IO_BUFFER_H_

#include <cstddef>
#include <memory>

#include "base/memory/ref_counted.h"

namespace net {

class IOBuffer : public base::RefCountedThreadSafe<IOBuffer> {
 public:
  char* data() const { return data_; }

 protected:
  friend class base::RefCountedThreadSafe<IOBuffer>;
  explicit IOBuffer(char* data) : data_(data) {}
  virtual ~IOBuffer() = default;

  char* data_;
};

// A buffer that owns |size| bytes.
class IOBufferWithSize : public IOBuffer {
 public:
  explicit IOBufferWithSize(size_t size);
  size_t size() const { return size_; }

 private:
  ~IOBufferWithSize() override;

  std::unique_ptr<char[]> storage_;
  size_t size_;
};

}  // namespace net

#endif  // NET_BASE_IO_BUFFER_H_
