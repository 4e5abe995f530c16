#include "mojo/core/data_pipe.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "base/logging.h"
#include "mojo/core/buffer_pool.h"

namespace mojo::core {
namespace {

constexpr size_t kHeaderSize = 8;
constexpr uint32_t kData = 1;
constexpr uint32_t kAck = 2;
// A producer's transfer note: uint32 capacity, uint64 bytes in flight.
constexpr size_t kProducerNoteSize = 12;
// A two-phase write never hands out more than this at once.
constexpr uint32_t kMaxTwoPhaseWrite = 256 * 1024;
// Data messages smaller than this are stored together, up to this many
// bytes to a buffer: each buffer costs an allocation and its bookkeeping
// besides its bytes, which one-byte messages would make many times the
// capacity.
constexpr size_t kJoinedBytes = 4096;
// What a stored buffer costs besides its capacity: its place in the deque
// and the allocator's header.
constexpr size_t kBufferOverhead = sizeof(std::vector<uint8_t>) + 16;
// The capacity moves in this many pieces: two-phase writes are at most a
// piece, and the consumer acknowledges each piece it has read. Several
// pieces in flight keep both threads busy instead of taking turns.
constexpr uint32_t kPieces = 4;

void PutHeader(std::vector<uint8_t>* message, uint32_t kind, uint32_t value) {
  memcpy(message->data(), &kind, 4);
  memcpy(message->data() + 4, &value, 4);
}

std::vector<uint8_t> CountMessage(uint32_t kind, uint32_t value,
                                  uint64_t count) {
  std::vector<uint8_t> message(kHeaderSize + 8);
  PutHeader(&message, kind, value);
  memcpy(message.data() + kHeaderSize, &count, 8);
  return message;
}

// Reads a message's kind, value and (for kAck) count; false for anything
// that is not a well-formed data-pipe message.
bool ParseHeader(const std::vector<uint8_t>& message, uint32_t* kind,
                 uint32_t* value, uint64_t* count) {
  if (message.size() < kHeaderSize)
    return false;
  memcpy(kind, message.data(), 4);
  memcpy(value, message.data() + 4, 4);
  if (*kind == kData)
    return true;
  if (*kind != kAck || message.size() != kHeaderSize + 8)
    return false;
  memcpy(count, message.data() + kHeaderSize, 8);
  return true;
}

// A data message for |size| bytes. Large ones reuse the buffers of sent
// messages (kept by the pool), which are neither zeroed nor faulted in
// again.
std::vector<uint8_t> NewMessage(size_t size) {
  std::vector<uint8_t> message = BufferPool::Take(kHeaderSize + size);
  message.resize(kHeaderSize + size);
  return message;
}

uint32_t ClampCapacity(uint32_t capacity) {
  return std::clamp<uint32_t>(capacity, 1, kMaxDataPipeCapacity);
}

std::vector<uint8_t> ProducerNote(uint32_t capacity, uint64_t in_flight) {
  std::vector<uint8_t> note(kProducerNoteSize);
  memcpy(note.data(), &capacity, 4);
  memcpy(note.data() + 4, &in_flight, 8);
  return note;
}

}  // namespace

// ------------------------------------------------------------- both ends

DataPipeEnd::DataPipeEnd(EndpointPtr endpoint)
    : endpoint_(std::move(endpoint)) {}

DataPipeEnd::~DataPipeEnd() {
  if (endpoint_)
    endpoint_->Close();
}

void DataPipeEnd::StartDelivery(bool on_own_thread) {
  std::weak_ptr<DataPipeEnd> weak = weak_from_this();
  Endpoint::Client client;
  client.reads_on_own_thread = on_own_thread;
  client.on_message = [weak](RawMessage message) {
    if (std::shared_ptr<DataPipeEnd> self = weak.lock())
      self->OnMessage(std::move(message));
  };
  client.on_peer_closed = [weak] {
    if (std::shared_ptr<DataPipeEnd> self = weak.lock())
      self->OnPeerClosed();
  };
  client.unsent_mark = UnsentMark();
  client.on_unsent_drained = [weak] {
    if (std::shared_ptr<DataPipeEnd> self = weak.lock())
      self->OnUnsentDrained();
  };
  endpoint_->SetClient(std::move(client));
}

void DataPipeEnd::EnsureDelivery() {
  bool close_pipe = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!endpoint_ || pipe_closed_)
      return;
    if (broken_) {
      pipe_closed_ = true;
      close_pipe = true;
    } else if (delivering_) {
      return;
    } else {
      delivering_ = true;
    }
  }
  if (close_pipe) {
    // The end stays open (its owner may still read what it holds); only
    // the pipe goes, so that the peer sees it closed.
    if (EndpointPtr endpoint = StopDelivery())
      endpoint->Close();
    return;
  }
  StartDelivery(/*on_own_thread=*/false);
}

void DataPipeEnd::OnWatched() {
  EnsureDelivery();
}

EndpointPtr DataPipeEnd::StopDelivery() {
  EndpointPtr endpoint;
  std::function<void()> stop;
  {
    std::lock_guard<std::mutex> hold(lock_);
    delivering_ = false;
    endpoint = endpoint_;
    stop = std::move(stop_reader_);
    stop_reader_ = nullptr;
  }
  if (stop)
    stop();  // The watcher stops reading before the socket may go.
  if (endpoint)
    endpoint->SetClient({});  // Nothing is delivered here after this.
  return endpoint;
}

MojoResult DataPipeEnd::BeginRelease(EndpointPtr* endpoint) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    MojoResult result = CheckIdleLocked();
    if (result != MOJO_RESULT_OK)
      return result;
  }
  *endpoint = StopDelivery();
  return *endpoint ? MOJO_RESULT_OK : MOJO_RESULT_INVALID_ARGUMENT;
}

// static
EndpointPtr DataPipeEnd::ClosedPipe(EndpointPtr endpoint) {
  endpoint->Close();
  auto [end, closed_peer] = Endpoint::CreatePair();
  closed_peer->Close();
  return end;
}

void DataPipeEnd::Close() {
  EndpointPtr endpoint = StopDelivery();
  std::vector<Firing> firings;
  {
    std::lock_guard<std::mutex> hold(lock_);
    endpoint_.reset();
    ResetLocked();
    firings = CancelAllLocked();
  }
  if (endpoint)
    endpoint->Close();
  Fire(std::move(firings));
}

MojoResult DataPipeEnd::CheckIdleLocked() const {
  if (!endpoint_)
    return MOJO_RESULT_INVALID_ARGUMENT;
  if (in_two_phase_)
    return MOJO_RESULT_BUSY;
  return MOJO_RESULT_OK;
}

MojoResult DataPipeEnd::EndTwoPhaseLocked() {
  if (!endpoint_)
    return MOJO_RESULT_INVALID_ARGUMENT;
  if (!in_two_phase_)
    return MOJO_RESULT_FAILED_PRECONDITION;
  in_two_phase_ = false;
  return MOJO_RESULT_OK;
}

void DataPipeEnd::OnPeerClosed() {
  std::vector<Firing> firings;
  {
    std::lock_guard<std::mutex> hold(lock_);
    peer_closed_ = true;
    firings = CollectLocked();
  }
  Fire(std::move(firings));
}

std::shared_ptr<Endpoint> DataPipeEnd::ReadOnCurrentThread(
    std::function<void()> stop) {
  EndpointPtr endpoint;
  bool was_delivering;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!endpoint_ || stop_reader_ || broken_)
      return nullptr;
    endpoint = endpoint_;
    stop_reader_ = std::move(stop);
    was_delivering = delivering_;
    delivering_ = true;
  }
  if (was_delivering)
    endpoint->SetReadsOnOwnThread();
  else
    StartDelivery(/*on_own_thread=*/true);
  return endpoint;
}

void DataPipeEnd::ReadOnIOThread() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!stop_reader_ || !endpoint_ || broken_)
      return;
    stop_reader_ = nullptr;
  }
  StartDelivery(/*on_own_thread=*/false);
}

// ------------------------------------------------------------- producer

DataPipeProducer::DataPipeProducer(EndpointPtr endpoint, uint32_t capacity,
                                   uint64_t in_flight)
    : DataPipeEnd(std::move(endpoint)),
      capacity_(capacity),
      in_flight_(in_flight) {}

std::shared_ptr<DataPipeProducer> DataPipeProducer::Create(
    EndpointPtr endpoint, uint32_t capacity) {
  return std::shared_ptr<DataPipeProducer>(new DataPipeProducer(
      std::move(endpoint), ClampCapacity(capacity), /*in_flight=*/0));
}

std::shared_ptr<DataPipeProducer> DataPipeProducer::CreateReceived(
    EndpointPtr endpoint) {
  // The note comes from whoever handed the end on (a peer, perhaps): its
  // figures are kept within the limits of any pipe.
  const std::vector<uint8_t> note = endpoint->TakeTransferNote();
  uint32_t capacity = 0;
  uint64_t in_flight = 0;
  if (note.size() == kProducerNoteSize) {
    memcpy(&capacity, note.data(), 4);
    memcpy(&in_flight, note.data() + 4, 8);
    capacity = ClampCapacity(capacity);
    in_flight = std::min<uint64_t>(in_flight, capacity);
  }
  return std::shared_ptr<DataPipeProducer>(
      new DataPipeProducer(std::move(endpoint), capacity, in_flight));
}

void DataPipeProducer::OnMessage(RawMessage message) {
  uint32_t kind, value;
  uint64_t count = 0;
  if (!ParseHeader(message.bytes, &kind, &value, &count) || kind != kAck)
    return;  // Not from a consumer: ignored.
  std::vector<Firing> firings;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (broken_)
      return;
    if (count > in_flight_) {
      // The consumer cannot have read bytes that were never sent: trusting
      // it would let the stream pile up in this process.
      LOG(ERROR) << "Data pipe consumer acknowledged " << count
                 << " bytes with " << in_flight_
                 << " in flight: pipe closed";
      broken_ = true;
      peer_closed_ = true;
    } else {
      in_flight_ -= count;
    }
    firings = CollectLocked();
  }
  Fire(std::move(firings));
}

void DataPipeProducer::OnUnsentDrained() {
  std::vector<Firing> firings;
  {
    std::lock_guard<std::mutex> hold(lock_);
    firings = CollectLocked();
  }
  Fire(std::move(firings));
}

size_t DataPipeProducer::UnsentMark() const {
  return std::min<size_t>(capacity_, kMaxProducerQueueBytes);
}

uint32_t DataPipeProducer::MaxWriteLocked() const {
  // Small pipes are written whole.
  constexpr uint32_t kSmallPipe = 4096;
  return std::clamp(capacity_ / kPieces, std::min(capacity_, kSmallPipe),
                    kMaxTwoPhaseWrite);
}

uint32_t DataPipeProducer::FreeLocked() const {
  if (in_flight_ >= capacity_)
    return 0;
  // Acknowledged bytes that have not even left this process: the consumer
  // does not read its socket.
  if (endpoint_ && endpoint_->queued_send_bytes() > UnsentMark())
    return 0;
  return static_cast<uint32_t>(capacity_ - in_flight_);
}

MojoResult DataPipeProducer::CheckWritableLocked() const {
  MojoResult result = CheckIdleLocked();
  if (result != MOJO_RESULT_OK)
    return result;
  if (peer_closed_)
    return MOJO_RESULT_FAILED_PRECONDITION;
  if (FreeLocked() == 0)
    return MOJO_RESULT_SHOULD_WAIT;
  return MOJO_RESULT_OK;
}

HandleSignalsState DataPipeProducer::StateLocked() const {
  HandleSignalsState state;
  state.satisfiable_signals = MOJO_HANDLE_SIGNAL_PEER_CLOSED;
  if (peer_closed_) {
    state.satisfied_signals = MOJO_HANDLE_SIGNAL_PEER_CLOSED;
    return state;
  }
  state.satisfiable_signals |= MOJO_HANDLE_SIGNAL_WRITABLE;
  if (FreeLocked() > 0)
    state.satisfied_signals = MOJO_HANDLE_SIGNAL_WRITABLE;
  return state;
}

MojoResult DataPipeProducer::WriteData(const void* data, uint32_t* num_bytes,
                                       bool all_or_none) {
  EnsureDelivery();
  uint32_t count;
  uint32_t capacity;
  {
    std::lock_guard<std::mutex> hold(lock_);
    MojoResult result = CheckWritableLocked();
    if (result != MOJO_RESULT_OK)
      return result;
    uint32_t free = FreeLocked();
    if (all_or_none && *num_bytes > free)
      return MOJO_RESULT_OUT_OF_RANGE;
    count = std::min(*num_bytes, free);
    in_flight_ += count;
    capacity = capacity_;
  }
  *num_bytes = count;
  if (count == 0)
    return MOJO_RESULT_OK;
  std::vector<uint8_t> message = NewMessage(count);
  memcpy(message.data() + kHeaderSize, data, count);
  SendData(std::move(message), capacity);
  return MOJO_RESULT_OK;
}

MojoResult DataPipeProducer::BeginWriteData(void** buffer,
                                            uint32_t* num_bytes) {
  EnsureDelivery();
  std::lock_guard<std::mutex> hold(lock_);
  MojoResult result = CheckWritableLocked();
  if (result != MOJO_RESULT_OK)
    return result;
  uint32_t size = std::min(FreeLocked(), MaxWriteLocked());
  two_phase_buffer_ = NewMessage(size);
  in_two_phase_ = true;
  *buffer = two_phase_buffer_.data() + kHeaderSize;
  *num_bytes = size;
  return MOJO_RESULT_OK;
}

MojoResult DataPipeProducer::EndWriteData(uint32_t num_bytes) {
  std::vector<uint8_t> message;
  uint32_t capacity;
  {
    std::lock_guard<std::mutex> hold(lock_);
    MojoResult result = EndTwoPhaseLocked();
    if (result != MOJO_RESULT_OK)
      return result;
    message = std::move(two_phase_buffer_);
    two_phase_buffer_.clear();
    if (num_bytes > message.size() - kHeaderSize)
      return MOJO_RESULT_INVALID_ARGUMENT;
    in_flight_ += num_bytes;
    capacity = capacity_;
  }
  if (num_bytes > 0) {
    message.resize(kHeaderSize + num_bytes);
    SendData(std::move(message), capacity);
  }
  return MOJO_RESULT_OK;
}

void DataPipeProducer::SendData(std::vector<uint8_t> message,
                                uint32_t capacity) {
  PutHeader(&message, kData, capacity);
  RawMessage raw;
  raw.bytes = std::move(message);
  endpoint_->Send(std::move(raw));
}

void DataPipeProducer::ResetLocked() {
  in_two_phase_ = false;
  two_phase_buffer_.clear();
}

MojoResult DataPipeProducer::Release(EndpointPtr* out) {
  EndpointPtr endpoint;
  MojoResult result = BeginRelease(&endpoint);
  if (result != MOJO_RESULT_OK)
    return result;
  uint32_t capacity;
  uint64_t in_flight;
  bool broken;
  std::vector<Firing> firings;
  {
    std::lock_guard<std::mutex> hold(lock_);
    endpoint_.reset();
    capacity = capacity_;
    in_flight = in_flight_;
    broken = broken_;
    ResetLocked();
    firings = CancelAllLocked();
  }
  if (broken) {
    endpoint = ClosedPipe(std::move(endpoint));
  } else if (capacity != 0) {
    // Without its state the successor could not write.
    endpoint->SetTransferNote(ProducerNote(capacity, in_flight));
  }
  Fire(std::move(firings));
  *out = std::move(endpoint);
  return MOJO_RESULT_OK;
}

// ------------------------------------------------------------- consumer

DataPipeConsumer::DataPipeConsumer(EndpointPtr endpoint, uint32_t capacity)
    : DataPipeEnd(std::move(endpoint)), capacity_(capacity) {}

std::shared_ptr<DataPipeConsumer> DataPipeConsumer::Create(
    EndpointPtr endpoint, uint32_t capacity) {
  return std::shared_ptr<DataPipeConsumer>(
      new DataPipeConsumer(std::move(endpoint), ClampCapacity(capacity)));
}

std::shared_ptr<DataPipeConsumer> DataPipeConsumer::CreateReceived(
    EndpointPtr endpoint) {
  return std::shared_ptr<DataPipeConsumer>(
      new DataPipeConsumer(std::move(endpoint), /*capacity=*/0));
}

void DataPipeConsumer::OnMessage(RawMessage message) {
  uint32_t kind, value;
  uint64_t count = 0;
  if (!ParseHeader(message.bytes, &kind, &value, &count) || kind != kData)
    return;  // Not from a producer: ignored.
  std::vector<Firing> firings;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (broken_)
      return;
    // A received consumer takes the capacity of the first data message; a
    // producer's later claims change nothing.
    if (capacity_ == 0)
      capacity_ = ClampCapacity(value);
    const uint64_t size = message.bytes.size() - kHeaderSize;
    if (buffered_ + unacked_ + size > capacity_) {
      // More than the producer may have unacknowledged.
      LOG(ERROR) << "Data pipe producer sent more than the pipe's capacity ("
                 << capacity_ << " bytes): pipe closed";
      broken_ = true;
      peer_closed_ = true;
    } else if (size > 0) {
      buffered_ += size;
      StoreLocked(std::move(message.bytes));
    }
    firings = CollectLocked();
  }
  Fire(std::move(firings));
}

void DataPipeConsumer::StoreLocked(std::vector<uint8_t> message) {
  const size_t size = message.size() - kHeaderSize;
  // The front buffer is left as it is: a two-phase read may point into it.
  if (size < kJoinedBytes && chunks_.size() >= 2) {
    std::vector<uint8_t>& back = chunks_.back();
    const size_t joined = back.size() + size;
    if (joined <= kHeaderSize + kJoinedBytes) {
      if (joined > back.capacity()) {
        back.reserve(std::min(std::max(back.capacity() * 2, joined),
                              kHeaderSize + kJoinedBytes));
      }
      back.insert(back.end(), message.begin() + kHeaderSize, message.end());
      return;
    }
  }
  if (chunks_.empty())
    front_offset_ = kHeaderSize;
  chunks_.push_back(std::move(message));
}

size_t DataPipeConsumer::held_bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  size_t bytes = 0;
  for (const std::vector<uint8_t>& chunk : chunks_)
    bytes += chunk.capacity() + kBufferOverhead;
  return bytes;
}

MojoResult DataPipeConsumer::CheckReadableLocked() const {
  MojoResult result = CheckIdleLocked();
  if (result != MOJO_RESULT_OK)
    return result;
  if (buffered_ == 0) {
    return peer_closed_ ? MOJO_RESULT_FAILED_PRECONDITION
                        : MOJO_RESULT_SHOULD_WAIT;
  }
  return MOJO_RESULT_OK;
}

HandleSignalsState DataPipeConsumer::StateLocked() const {
  HandleSignalsState state;
  state.satisfiable_signals = MOJO_HANDLE_SIGNAL_PEER_CLOSED;
  if (buffered_ > 0) {
    state.satisfied_signals |= MOJO_HANDLE_SIGNAL_READABLE;
    state.satisfiable_signals |= MOJO_HANDLE_SIGNAL_READABLE;
  } else if (!peer_closed_) {
    state.satisfiable_signals |= MOJO_HANDLE_SIGNAL_READABLE;
  }
  if (peer_closed_)
    state.satisfied_signals |= MOJO_HANDLE_SIGNAL_PEER_CLOSED;
  return state;
}

void DataPipeConsumer::OnUnsentDrained() {
  uint64_t ack;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ack = TakeAckLocked(0);
  }
  if (ack)
    SendAck(ack);
}

uint64_t DataPipeConsumer::TakeAckLocked(uint64_t num_bytes) {
  ack_due_ += num_bytes;
  // A producer that does not read its acknowledgements would otherwise
  // have this end queue one for every piece it reads.
  if (ack_due_ == 0 || !endpoint_ || endpoint_->queued_send_bytes() > 0)
    return 0;
  return std::exchange(ack_due_, 0);
}

uint64_t DataPipeConsumer::ConsumeLocked(uint64_t num_bytes) {
  while (num_bytes > 0) {
    const std::vector<uint8_t>& front = chunks_.front();
    uint64_t take = std::min<uint64_t>(front.size() - front_offset_, num_bytes);
    front_offset_ += take;
    num_bytes -= take;
    buffered_ -= take;
    unacked_ += take;
    if (front_offset_ == front.size()) {
      // Read: the buffer serves a later message (see NewMessage).
      BufferPool::Give(std::move(chunks_.front()));
      chunks_.pop_front();
      front_offset_ = kHeaderSize;
    }
  }
  // Acknowledge every piece read, and whenever everything has been read,
  // so that a producer waiting for room always gets it.
  if (unacked_ == 0 || (buffered_ > 0 && unacked_ < capacity_ / kPieces))
    return 0;
  uint64_t ack = unacked_;
  unacked_ = 0;
  return ack;
}

void DataPipeConsumer::SendAck(uint64_t num_bytes) {
  EndpointPtr endpoint;
  {
    std::lock_guard<std::mutex> hold(lock_);
    endpoint = endpoint_;
  }
  if (!endpoint)
    return;
  RawMessage raw;
  raw.bytes = CountMessage(kAck, 0, num_bytes);
  endpoint->Send(std::move(raw));
}

MojoResult DataPipeConsumer::ReadData(void* out, uint32_t* num_bytes,
                                      bool all_or_none, bool query) {
  EnsureDelivery();
  uint64_t ack;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (query && CheckIdleLocked() == MOJO_RESULT_OK) {
      *num_bytes = static_cast<uint32_t>(std::min<uint64_t>(
          buffered_, std::numeric_limits<uint32_t>::max()));
      return MOJO_RESULT_OK;
    }
    MojoResult result = CheckReadableLocked();
    if (result != MOJO_RESULT_OK)
      return result;
    if (all_or_none && *num_bytes > buffered_)
      return MOJO_RESULT_OUT_OF_RANGE;
    uint64_t count = std::min<uint64_t>(*num_bytes, buffered_);
    uint8_t* dest = static_cast<uint8_t*>(out);
    size_t offset = front_offset_;
    uint64_t copied = 0;
    for (auto chunk = chunks_.begin(); copied < count; ++chunk) {
      size_t take = std::min<uint64_t>(chunk->size() - offset, count - copied);
      memcpy(dest + copied, chunk->data() + offset, take);
      copied += take;
      offset = kHeaderSize;
    }
    *num_bytes = static_cast<uint32_t>(count);
    ack = TakeAckLocked(ConsumeLocked(count));
  }
  if (ack)
    SendAck(ack);
  return MOJO_RESULT_OK;
}

MojoResult DataPipeConsumer::BeginReadData(const void** buffer,
                                           uint32_t* num_bytes) {
  EnsureDelivery();
  std::lock_guard<std::mutex> hold(lock_);
  MojoResult result = CheckReadableLocked();
  if (result != MOJO_RESULT_OK)
    return result;
  // Elements of a deque stay where they are when others are added, so the
  // pointer holds until EndReadData.
  const std::vector<uint8_t>& front = chunks_.front();
  *buffer = front.data() + front_offset_;
  *num_bytes = static_cast<uint32_t>(front.size() - front_offset_);
  in_two_phase_ = true;
  return MOJO_RESULT_OK;
}

MojoResult DataPipeConsumer::EndReadData(uint32_t num_bytes) {
  uint64_t ack;
  {
    std::lock_guard<std::mutex> hold(lock_);
    MojoResult result = EndTwoPhaseLocked();
    if (result != MOJO_RESULT_OK)
      return result;
    if (num_bytes > chunks_.front().size() - front_offset_)
      return MOJO_RESULT_INVALID_ARGUMENT;
    ack = TakeAckLocked(ConsumeLocked(num_bytes));
  }
  if (ack)
    SendAck(ack);
  return MOJO_RESULT_OK;
}

void DataPipeConsumer::ResetLocked() {
  chunks_.clear();
  buffered_ = 0;
  unacked_ = 0;
  ack_due_ = 0;
  in_two_phase_ = false;
}

MojoResult DataPipeConsumer::Release(EndpointPtr* out) {
  EndpointPtr endpoint;
  MojoResult result = BeginRelease(&endpoint);
  if (result != MOJO_RESULT_OK)
    return result;
  std::deque<RawMessage> unread;
  uint64_t ack;
  bool broken;
  std::vector<Firing> firings;
  {
    std::lock_guard<std::mutex> hold(lock_);
    broken = broken_;
    endpoint_.reset();
    // What has been read is acknowledged now: the next holder of the pipe
    // knows nothing of it.
    ack = unacked_ + ack_due_;
    unacked_ = 0;
    for (std::vector<uint8_t>& chunk : chunks_) {
      RawMessage message;
      message.bytes = std::move(chunk);
      unread.push_back(std::move(message));
    }
    if (!unread.empty() && front_offset_ > kHeaderSize) {
      std::vector<uint8_t>& front = unread.front().bytes;
      front.erase(front.begin() + kHeaderSize, front.begin() + front_offset_);
    }
    ResetLocked();
    firings = CancelAllLocked();
  }
  if (broken) {
    // What travels on is the unread bytes and then the pipe's end.
    endpoint = ClosedPipe(std::move(endpoint));
  } else if (ack) {
    RawMessage raw;
    raw.bytes = CountMessage(kAck, 0, ack);
    endpoint->Send(std::move(raw));
  }
  endpoint->Requeue(std::move(unread));
  Fire(std::move(firings));
  *out = std::move(endpoint);
  return MOJO_RESULT_OK;
}

void CreateDataPipe(uint32_t capacity,
                    std::shared_ptr<DataPipeProducer>* producer,
                    std::shared_ptr<DataPipeConsumer>* consumer) {
  auto [a, b] = Endpoint::CreatePair();
  // Room in the socket for everything the producer may have in flight (the
  // system doubles the figure for its own bookkeeping, and may grant less),
  // so that its writes go out from its own thread instead of waiting in a
  // queue for the I/O thread.
  if (a->fd() >= 0) {
    int send_buffer = static_cast<int>(capacity);
    setsockopt(a->fd(), SOL_SOCKET, SO_SNDBUF, &send_buffer,
               sizeof(send_buffer));
  }
  *producer = DataPipeProducer::Create(std::move(a), capacity);
  *consumer = DataPipeConsumer::Create(std::move(b), capacity);
}

}  // namespace mojo::core
