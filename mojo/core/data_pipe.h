// Data pipes: a one-way byte stream with a fixed capacity, carried on a
// message pipe. The producer sends the bytes as data messages and may have
// at most |capacity| bytes that the consumer has not read yet; the
// consumer acknowledges what it has read, which gives the producer room
// again. Every message starts with uint32 kind, uint32 value:
//   kData   capacity    then the bytes                  producer -> consumer
//   kAck    0           then uint64 bytes read since the last acknowledgement
// An acknowledgement of more than the producer has in flight breaks the
// protocol: the producer sees the pipe closed and closes it at its owner's
// next use. The producer also has no room while more than its capacity
// (at most kMaxProducerQueueBytes) waits unsent in its own queue (a
// consumer that does not read its socket),
// and the consumer sends an acknowledgement only once the one before has
// left its queue (adding up what was read meanwhile).
//
// A producer that is handed on takes its capacity and count of
// unacknowledged bytes along in the pipe end's transfer note (see
// Endpoint::SetTransferNote: uint32 capacity, uint64 bytes in flight), so
// that its successor, in this process or another, writes at once and the
// pipe's socket passes directly when nothing waits in its queues. A
// producer taken from a pipe end without a note never has room.
//
// A consumer never holds more than the capacity the pipe was created with
// (a received consumer takes the one its first data message names): bytes
// unread plus bytes read and not yet acknowledged. Small data messages share
// buffers, so that the memory this takes stays near the bytes themselves. A producer that sends
// more has broken the protocol; the consumer drops the excess and
// everything after it, reads what it holds and then sees the pipe closed,
// and closes the pipe at its owner's next use of the end.
//
// Both ends are used from one thread at a time (the owner of the handle);
// the I/O thread, or a watcher's thread, delivers messages to them under
// their lock.
#ifndef MOJO_CORE_DATA_PIPE_H_
#define MOJO_CORE_DATA_PIPE_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "mojo/core/endpoint.h"
#include "mojo/core/watchable.h"

namespace mojo::core {

inline constexpr uint32_t kDefaultDataPipeCapacity = 1024 * 1024;
inline constexpr uint32_t kMaxDataPipeCapacity = 64 * 1024 * 1024;
// A producer has no room while more than this (or its capacity, when
// smaller) waits unsent in its own queue: what a consumer that does not read
// its socket (a peer, which may also have named the capacity of a producer
// it handed over) makes this process hold.
inline constexpr size_t kMaxProducerQueueBytes = 1024 * 1024;

// What both ends share: the pipe, its delivery and closing.
class DataPipeEnd : public Watchable,
                    public std::enable_shared_from_this<DataPipeEnd> {
 public:
  ~DataPipeEnd() override;

  // Closes this end (a producer's bytes already written still arrive).
  void Close();

  // Watchable:
  std::shared_ptr<Endpoint> ReadOnCurrentThread(
      std::function<void()> stop) override;
  void ReadOnIOThread() override;
  void OnWatched() override;

  // Delivery from the pipe (I/O thread, or a watcher's thread).
  virtual void OnMessage(RawMessage message) = 0;
  void OnPeerClosed();
  // The pipe's queue has fallen to UnsentMark() bytes or fewer (any
  // thread).
  virtual void OnUnsentDrained() = 0;

 protected:
  explicit DataPipeEnd(EndpointPtr endpoint);

  // Delivery starts with the first use of the end (an operation or a
  // watch), so that a watcher on a thread with an I/O pump reads the pipe
  // from the start and nothing waits on the I/O thread before it. Once the
  // peer has broken the protocol, the first use closes the pipe instead
  // (delivery holds the pipe's lock, so it cannot close the pipe itself).
  void EnsureDelivery();
  void StartDelivery(bool on_own_thread);
  // Stops all delivery; returns the pipe (null when closed already). The
  // first step of giving the pipe up.
  EndpointPtr StopDelivery();
  // Unsent bytes in the pipe's queue above which OnUnsentDrained is due
  // when they fall back.
  virtual size_t UnsentMark() const = 0;
  // The first step of handing the end on: INVALID_ARGUMENT when closed,
  // BUSY in a two-phase operation (the end stays as it is), else OK with
  // the pipe in |*endpoint| and delivery stopped.
  MojoResult BeginRelease(EndpointPtr* endpoint);
  // The pipe of an end whose peer broke the protocol, to hand on in its
  // place: closes |endpoint| and returns one whose peer is gone.
  static EndpointPtr ClosedPipe(EndpointPtr endpoint);
  // Drops what Close() discards.
  virtual void ResetLocked() = 0;
  bool ClosedLocked() const override { return !endpoint_; }
  // INVALID_ARGUMENT when closed, BUSY in a two-phase operation, else OK.
  MojoResult CheckIdleLocked() const;
  // Ends a two-phase operation: INVALID_ARGUMENT when closed,
  // FAILED_PRECONDITION when none is in progress, else OK.
  MojoResult EndTwoPhaseLocked();

  EndpointPtr endpoint_;  // Null once closed or released.
  bool delivering_ = false;
  bool peer_closed_ = false;
  bool in_two_phase_ = false;
  // The peer broke the protocol: nothing more is taken from it, and the
  // pipe closes at the next use of this end (then |pipe_closed_|).
  bool broken_ = false;
  bool pipe_closed_ = false;

 private:
  std::function<void()> stop_reader_;  // Set while a watcher reads.
};

class DataPipeProducer : public DataPipeEnd {
 public:
  // Takes over |endpoint| (one end of a message pipe whose other end a
  // DataPipeConsumer holds) of a new pipe of |capacity| bytes.
  static std::shared_ptr<DataPipeProducer> Create(EndpointPtr endpoint,
                                                  uint32_t capacity);
  // Takes over the pipe of a producer that was handed on, with the state
  // in its transfer note.
  static std::shared_ptr<DataPipeProducer> CreateReceived(
      EndpointPtr endpoint);

  // Writes up to |*num_bytes| (all or nothing when asked), setting
  // |*num_bytes| to what was written.
  MojoResult WriteData(const void* data, uint32_t* num_bytes, bool all_or_none);
  // Hands out a buffer of up to the free capacity; EndWriteData sends the
  // first |num_bytes| of it.
  MojoResult BeginWriteData(void** buffer, uint32_t* num_bytes);
  MojoResult EndWriteData(uint32_t num_bytes);

  // Gives up the pipe (to send it in a message) with this end's state in
  // its transfer note; this end counts as closed. BUSY (and nothing
  // changes) during a two-phase write.
  MojoResult Release(EndpointPtr* endpoint);

  void OnMessage(RawMessage message) override;
  void OnUnsentDrained() override;

 private:
  // |capacity| 0: unknown (no room ever).
  DataPipeProducer(EndpointPtr endpoint, uint32_t capacity,
                   uint64_t in_flight);
  size_t UnsentMark() const override;
  MojoResult CheckWritableLocked() const;
  uint32_t FreeLocked() const;
  uint32_t MaxWriteLocked() const;
  void SendData(std::vector<uint8_t> message, uint32_t capacity);

  HandleSignalsState StateLocked() const override;
  void ResetLocked() override;

  // 0 in a received producer that came without its state: no room.
  const uint32_t capacity_;
  uint64_t in_flight_ = 0;  // Written and not yet acknowledged.
  std::vector<uint8_t> two_phase_buffer_;  // Message header + the buffer.
};

class DataPipeConsumer : public DataPipeEnd {
 public:
  // The consumer of a new pipe of |capacity| bytes.
  static std::shared_ptr<DataPipeConsumer> Create(EndpointPtr endpoint,
                                                  uint32_t capacity);
  // The consumer of a pipe that was handed on (its first data message
  // names the capacity).
  static std::shared_ptr<DataPipeConsumer> CreateReceived(
      EndpointPtr endpoint);

  // Copies up to |*num_bytes| (all or nothing when asked); with |query|
  // only reports in |*num_bytes| how many bytes are there.
  MojoResult ReadData(void* out, uint32_t* num_bytes, bool all_or_none,
                      bool query);
  // Points at the next contiguous bytes; EndReadData consumes |num_bytes|
  // of them.
  MojoResult BeginReadData(const void** buffer, uint32_t* num_bytes);
  MojoResult EndReadData(uint32_t num_bytes);

  // Gives up the pipe with the bytes not read yet back in front of it.
  // BUSY (and nothing changes) during a two-phase read.
  MojoResult Release(EndpointPtr* endpoint);

  void OnMessage(RawMessage message) override;
  void OnUnsentDrained() override;

  // Memory the bytes not read yet take: their buffers and what each buffer
  // costs besides (an estimate of the allocator's share). Small data
  // messages share buffers, so this stays near the bytes themselves
  // whatever sizes the producer sends.
  size_t held_bytes() const;

 private:
  // |capacity| 0: not known yet.
  DataPipeConsumer(EndpointPtr endpoint, uint32_t capacity);
  size_t UnsentMark() const override { return 0; }
  MojoResult CheckReadableLocked() const;
  // Keeps a data message's bytes: a small one at the end of the last
  // buffer when that is not the front one and has room (see kJoinedBytes),
  // else in its own.
  void StoreLocked(std::vector<uint8_t> message);
  // Consumes |num_bytes| from the front; returns the bytes to acknowledge
  // now (0 for none).
  uint64_t ConsumeLocked(uint64_t num_bytes);
  // Adds |num_bytes| to what is due to be acknowledged; returns what to
  // send now: nothing while an acknowledgement still waits in the pipe's
  // queue (OnUnsentDrained sends the sum once it has gone).
  uint64_t TakeAckLocked(uint64_t num_bytes);
  void SendAck(uint64_t num_bytes);

  HandleSignalsState StateLocked() const override;
  void ResetLocked() override;

  // Data messages (header and bytes); small ones joined after the first's
  // header.
  std::deque<std::vector<uint8_t>> chunks_;
  size_t front_offset_ = 0;                  // Read position in the front.
  uint64_t buffered_ = 0;
  uint64_t unacked_ = 0;  // Read and not yet acknowledged.
  // Acknowledged by the reads, waiting for the last acknowledgement to
  // leave the pipe's queue.
  uint64_t ack_due_ = 0;
  // The capacity the pipe was created with; 0 in a received consumer until
  // the first data message names it. Never changed after.
  uint32_t capacity_;
};

// A connected pair.
void CreateDataPipe(uint32_t capacity,
                    std::shared_ptr<DataPipeProducer>* producer,
                    std::shared_ptr<DataPipeConsumer>* consumer);

}  // namespace mojo::core

#endif  // MOJO_CORE_DATA_PIPE_H_
