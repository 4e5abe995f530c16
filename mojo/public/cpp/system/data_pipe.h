// Data pipes: a one-way stream of bytes with a fixed capacity, between two
// threads or processes. The producer writes while there is room (otherwise
// MOJO_RESULT_SHOULD_WAIT: watch it for WRITABLE); the consumer reads what
// has arrived (MOJO_RESULT_SHOULD_WAIT: watch it for READABLE). Once the
// other end is gone, writes fail and reads fail after the last byte, with
// MOJO_RESULT_FAILED_PRECONDITION. Both ends travel in messages like pipe
// ends (mojom `handle<data_pipe_producer>` / `handle<data_pipe_consumer>`).
//
// Two-phase operations give direct access to the pipe's memory:
//   const void* data; uint32_t size;
//   if (consumer.BeginReadData(&data, &size) == MOJO_RESULT_OK) {
//     ...use up to size bytes...
//     consumer.EndReadData(used);
//   }
// and likewise BeginWriteData/EndWriteData. Other operations on the same
// end fail with MOJO_RESULT_BUSY until the phase ends.
#ifndef MOJO_PUBLIC_CPP_SYSTEM_DATA_PIPE_H_
#define MOJO_PUBLIC_CPP_SYSTEM_DATA_PIPE_H_

#include <cstdint>
#include <memory>

#include "mojo/public/cpp/system/handle_signals.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo {

namespace core {
class DataPipeConsumer;
class DataPipeProducer;
class Watchable;
}  // namespace core

using MojoWriteDataFlags = uint32_t;
inline constexpr MojoWriteDataFlags MOJO_WRITE_DATA_FLAG_NONE = 0;
// Write everything or nothing (MOJO_RESULT_OUT_OF_RANGE when it does not
// fit now).
inline constexpr MojoWriteDataFlags MOJO_WRITE_DATA_FLAG_ALL_OR_NONE = 1;

using MojoReadDataFlags = uint32_t;
inline constexpr MojoReadDataFlags MOJO_READ_DATA_FLAG_NONE = 0;
inline constexpr MojoReadDataFlags MOJO_READ_DATA_FLAG_ALL_OR_NONE = 1;
// Reads nothing; sets the count to the bytes that could be read now.
inline constexpr MojoReadDataFlags MOJO_READ_DATA_FLAG_QUERY = 4;

inline constexpr uint32_t kDefaultDataPipeCapacityBytes = 1024 * 1024;
inline constexpr uint32_t kMaxDataPipeCapacityBytes = 64 * 1024 * 1024;

namespace internal {

// Ownership of one end, shared by both kinds of handle.
template <typename State>
class DataPipeHandle {
 public:
  DataPipeHandle();
  explicit DataPipeHandle(std::shared_ptr<State> state);
  DataPipeHandle(DataPipeHandle&& other) noexcept;
  DataPipeHandle& operator=(DataPipeHandle&& other) noexcept;
  ~DataPipeHandle();

  bool is_valid() const { return state_ != nullptr; }
  explicit operator bool() const { return is_valid(); }
  // Closes this end; what a producer wrote still reaches the consumer.
  void reset();

  // For sending this end in a message (FromMessagePipe takes it back).
  // During a two-phase operation the end is not given up: an invalid pipe
  // comes back, with MOJO_RESULT_BUSY in |*result| when asked.
  ScopedMessagePipeHandle PassMessagePipe(MojoResult* result = nullptr);

  std::shared_ptr<core::Watchable> watchable() const;

 protected:
  std::shared_ptr<State> state_;
};

extern template class DataPipeHandle<core::DataPipeProducer>;
extern template class DataPipeHandle<core::DataPipeConsumer>;

}  // namespace internal

class ScopedDataPipeProducerHandle
    : public internal::DataPipeHandle<core::DataPipeProducer> {
 public:
  using DataPipeHandle::DataPipeHandle;

  // Writes up to |*num_bytes| and sets it to the count written.
  MojoResult WriteData(const void* elements,
                       uint32_t* num_bytes,
                       MojoWriteDataFlags flags) const;
  MojoResult BeginWriteData(void** buffer, uint32_t* buffer_num_bytes) const;
  MojoResult EndWriteData(uint32_t num_bytes_written) const;

  static ScopedDataPipeProducerHandle FromMessagePipe(
      ScopedMessagePipeHandle pipe);
};

class ScopedDataPipeConsumerHandle
    : public internal::DataPipeHandle<core::DataPipeConsumer> {
 public:
  using DataPipeHandle::DataPipeHandle;

  // Copies up to |*num_bytes| and sets it to the count read.
  MojoResult ReadData(void* elements,
                      uint32_t* num_bytes,
                      MojoReadDataFlags flags) const;
  MojoResult BeginReadData(const void** buffer,
                           uint32_t* buffer_num_bytes) const;
  MojoResult EndReadData(uint32_t num_bytes_read) const;

  static ScopedDataPipeConsumerHandle FromMessagePipe(
      ScopedMessagePipeHandle pipe);
};

// Makes a connected pair. A capacity of 0 takes the default
// (kDefaultDataPipeCapacityBytes); one above kMaxDataPipeCapacityBytes is
// MOJO_RESULT_INVALID_ARGUMENT.
MojoResult CreateDataPipe(uint32_t capacity_num_bytes,
                          ScopedDataPipeProducerHandle& producer,
                          ScopedDataPipeConsumerHandle& consumer);

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_SYSTEM_DATA_PIPE_H_
