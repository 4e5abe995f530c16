/*
 * Allocates a zero-filled array and points the base class at it.
 */
#include "net/base/io_buffer.h"

namespace net {

IOBufferWithSize::IOBufferWithSize(size_t size)
    : IOBuffer(nullptr), storage_(new char[size]()), size_(size) {
  // The base is constructed before storage_, so the pointer is set here.
  data_ = storage_.get();
}

IOBufferWithSize::~IOBufferWithSize() = default;

}  // namespace net
