/*
 * Wraps the core producer and consumer objects in move-only handles, each owning one end of a
 * pipe. CreateDataPipe makes both ends, and data calls pass straight to the core object, or return
 * MOJO_RESULT_INVALID_ARGUMENT when the handle is empty. An end leaves its handle in one of two
 * ways: reset closes it, while PassMessagePipe turns it back into a message pipe that
 * FromMessagePipe can wrap again elsewhere.
 */
#include "mojo/public/cpp/system/data_pipe.h"

#include <utility>

#include "mojo/core/data_pipe.h"

namespace mojo {

// The public header only forward-declares the core classes and repeats these limits, so a change
// to one copy alone must not compile.
static_assert(kDefaultDataPipeCapacityBytes == core::kDefaultDataPipeCapacity);
static_assert(kMaxDataPipeCapacityBytes == core::kMaxDataPipeCapacity);

// ------------------------------------------------------------- both

namespace internal {

template <typename State>
DataPipeHandle<State>::DataPipeHandle() = default;
template <typename State>
DataPipeHandle<State>::DataPipeHandle(std::shared_ptr<State> state)
    : state_(std::move(state)) {}
template <typename State>
DataPipeHandle<State>::DataPipeHandle(DataPipeHandle&& other) noexcept
    : state_(std::move(other.state_)) {}
template <typename State>
DataPipeHandle<State>& DataPipeHandle<State>::operator=(
    DataPipeHandle&& other) noexcept {
  // Without this check, moving a handle onto itself would close its own end. Otherwise the end
  // held so far is closed before the new one is taken.
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
  }
  return *this;
}
template <typename State>
DataPipeHandle<State>::~DataPipeHandle() {
  reset();
}

template <typename State>
void DataPipeHandle<State>::reset() {
  // Close is called explicitly because watchable() hands out shared references: dropping this one
  // need not destroy the state.
  if (state_)
    state_->Close();
  state_.reset();
}

template <typename State>
ScopedMessagePipeHandle DataPipeHandle<State>::PassMessagePipe(
    MojoResult* result) {
  MojoResult ignored;
  if (!result)
    result = &ignored;
  if (!state_) {
    *result = MOJO_RESULT_INVALID_ARGUMENT;
    return ScopedMessagePipeHandle();
  }
  core::EndpointPtr endpoint;
  *result = state_->Release(&endpoint);
  // A refused release leaves state_ in place, so the caller still owns the end and can finish its
  // two-phase operation and try again.
  if (*result != MOJO_RESULT_OK)
    return ScopedMessagePipeHandle();
  // Clears the pointer directly instead of calling the handle's reset(), which would also call
  // Close on an end that has just been given away.
  state_.reset();
  return ScopedMessagePipeHandle(std::move(endpoint));
}

template <typename State>
std::shared_ptr<core::Watchable> DataPipeHandle<State>::watchable() const {
  return state_;
}

// The template members are defined in this file and the header declares these instantiations
// extern, so another State type needs its own line here.
template class DataPipeHandle<core::DataPipeProducer>;
template class DataPipeHandle<core::DataPipeConsumer>;

}  // namespace internal

// ------------------------------------------------------------- producer

MojoResult ScopedDataPipeProducerHandle::WriteData(
    const void* elements,
    uint32_t* num_bytes,
    MojoWriteDataFlags flags) const {
  if (!state_)
    return MOJO_RESULT_INVALID_ARGUMENT;
  return state_->WriteData(elements, num_bytes,
                           flags & MOJO_WRITE_DATA_FLAG_ALL_OR_NONE);
}

MojoResult ScopedDataPipeProducerHandle::BeginWriteData(
    void** buffer,
    uint32_t* buffer_num_bytes) const {
  if (!state_)
    return MOJO_RESULT_INVALID_ARGUMENT;
  return state_->BeginWriteData(buffer, buffer_num_bytes);
}

MojoResult ScopedDataPipeProducerHandle::EndWriteData(
    uint32_t num_bytes_written) const {
  if (!state_)
    return MOJO_RESULT_INVALID_ARGUMENT;
  return state_->EndWriteData(num_bytes_written);
}

ScopedDataPipeProducerHandle ScopedDataPipeProducerHandle::FromMessagePipe(
    ScopedMessagePipeHandle pipe) {
  // An empty pipe, such as a refused PassMessagePipe returns, yields an empty handle. Chaining the
  // two calls therefore hides the refusal unless the result is checked.
  if (!pipe.is_valid())
    return ScopedDataPipeProducerHandle();
  return ScopedDataPipeProducerHandle(
      core::DataPipeProducer::CreateReceived(pipe.release()));
}

// ------------------------------------------------------------- consumer

MojoResult ScopedDataPipeConsumerHandle::ReadData(
    void* elements,
    uint32_t* num_bytes,
    MojoReadDataFlags flags) const {
  if (!state_)
    return MOJO_RESULT_INVALID_ARGUMENT;
  // Each option is masked out separately and other bits are ignored: flags of 5 turn on both
  // all-or-none (1) and query (4).
  return state_->ReadData(elements, num_bytes,
                          flags & MOJO_READ_DATA_FLAG_ALL_OR_NONE,
                          flags & MOJO_READ_DATA_FLAG_QUERY);
}

MojoResult ScopedDataPipeConsumerHandle::BeginReadData(
    const void** buffer,
    uint32_t* buffer_num_bytes) const {
  if (!state_)
    return MOJO_RESULT_INVALID_ARGUMENT;
  return state_->BeginReadData(buffer, buffer_num_bytes);
}

MojoResult ScopedDataPipeConsumerHandle::EndReadData(
    uint32_t num_bytes_read) const {
  if (!state_)
    return MOJO_RESULT_INVALID_ARGUMENT;
  return state_->EndReadData(num_bytes_read);
}

ScopedDataPipeConsumerHandle ScopedDataPipeConsumerHandle::FromMessagePipe(
    ScopedMessagePipeHandle pipe) {
  if (!pipe.is_valid())
    return ScopedDataPipeConsumerHandle();
  return ScopedDataPipeConsumerHandle(
      core::DataPipeConsumer::CreateReceived(pipe.release()));
}

MojoResult CreateDataPipe(uint32_t capacity_num_bytes,
                          ScopedDataPipeProducerHandle& producer,
                          ScopedDataPipeConsumerHandle& consumer) {
  // Checked before the outputs are touched, so a refused call leaves both handles as they were.
  // 67108864 bytes pass, 67108865 do not.
  if (capacity_num_bytes > kMaxDataPipeCapacityBytes)
    return MOJO_RESULT_INVALID_ARGUMENT;
  if (capacity_num_bytes == 0)
    capacity_num_bytes = kDefaultDataPipeCapacityBytes;
  std::shared_ptr<core::DataPipeProducer> producer_state;
  std::shared_ptr<core::DataPipeConsumer> consumer_state;
  core::CreateDataPipe(capacity_num_bytes, &producer_state, &consumer_state);
  // Move assignment closes whatever end the caller's handle still held, so reusing handles for a
  // new pipe ends the old one.
  producer = ScopedDataPipeProducerHandle(std::move(producer_state));
  consumer = ScopedDataPipeConsumerHandle(std::move(consumer_state));
  return MOJO_RESULT_OK;
}

}  // namespace mojo
