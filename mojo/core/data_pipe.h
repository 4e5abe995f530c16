// Data pipes: a one-way byte stream with a fixed capacity, carried on a
// message pipe. The producer sends the bytes as data messages and may have
// at most |capacity| bytes that the consumer has not read yet; the
// consumer acknowledges what it has read, which gives the producer room
// again. Every message starts with uint32 kind, uint32 value:
//   kData   capacity    then the bytes                  producer -> consumer
//   kAck    0           then uint64 bytes read since the last acknowledgement
//   kState  capacity    then uint64 bytes in flight
// A producer that is handed on always puts a kState in front of its own
// unread input, so that its successor (in this process or another) starts
// with the same capacity and count of unacknowledged bytes. Until that
// message has arrived a received producer does not know its room and
// writes nothing (SHOULD_WAIT); one handed on before it arrived leaves it
// in its input for the next holder.
//
// A consumer never holds more than the capacity the pipe was created with
// (a received consumer takes the one its first data message names): bytes
// unread plus bytes read and not yet acknowledged. A producer that sends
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
  // Takes over the pipe of a producer that was handed on: it writes once
  // the kState in front of its input has arrived.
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
  // front of its input; this end counts as closed.
  EndpointPtr Release();

  void OnMessage(RawMessage message) override;

 private:
  // |capacity| 0: not known yet.
  DataPipeProducer(EndpointPtr endpoint, uint32_t capacity);
  MojoResult CheckWritableLocked() const;
  uint32_t FreeLocked() const;
  uint32_t MaxWriteLocked() const;
  void SendData(std::vector<uint8_t> message, uint32_t capacity);

  HandleSignalsState StateLocked() const override;
  void ResetLocked() override;

  // 0 in a received producer until its kState arrives: no room then.
  uint32_t capacity_;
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
  EndpointPtr Release();

  void OnMessage(RawMessage message) override;

 private:
  // |capacity| 0: not known yet.
  DataPipeConsumer(EndpointPtr endpoint, uint32_t capacity);
  MojoResult CheckReadableLocked() const;
  // Consumes |num_bytes| from the front; returns the bytes to acknowledge
  // now (0 for none).
  uint64_t ConsumeLocked(uint64_t num_bytes);
  void SendAck(uint64_t num_bytes);

  HandleSignalsState StateLocked() const override;
  void ResetLocked() override;

  std::deque<std::vector<uint8_t>> chunks_;  // Whole data messages.
  size_t front_offset_ = 0;                  // Read position in the front.
  uint64_t buffered_ = 0;
  uint64_t unacked_ = 0;  // Read and not yet acknowledged.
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
