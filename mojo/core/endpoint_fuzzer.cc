// What a peer writes into a message pipe's socket, byte by byte and with
// descriptors beside it, read by the endpoint as it arrives: the endpoint
// frames it or refuses it, and what it holds for input not yet complete
// (memory, descriptors) stays within what has arrived and what a message
// may carry. With the first byte odd, the end is a data pipe's producer and
// the peer its consumer, acknowledging what it likes.
//
// The input after the first byte is a list of steps, each a byte naming it
// and its arguments:
//   0 n bytes...     n + 1 raw bytes
//   1 b0 b1 b2 b3 h  a frame header: size b0..b3 (little-endian), handle
//                    count h & 0x7f, notes flag h & 0x80; its body follows
//                    in raw bytes
//   2 k x            one raw byte x with k copies of a descriptor beside it
//                    (a socket when k is odd, else a pipe)
//   3 d              an acknowledgement of what is in flight plus d (signed)
//   4 n              the producer writes 257 n bytes
//   5 n              the peer reads up to 1024 n bytes
// The endpoint reads on this thread after every step.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/check.h"
#include "base/test/open_descriptors.h"
#include "mojo/core/buffer_pool.h"
#include "mojo/core/data_pipe.h"
#include "mojo/core/endpoint.h"
#include "mojo/core/held_input_handles.h"
#include "mojo/core/io_thread.h"
#include "mojo/test/descriptor_writes.h"

// The sanitizers' count of live heap bytes, where there is one.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using mojo::core::DataPipeProducer;
using mojo::core::Endpoint;
using mojo::core::EndpointPtr;

constexpr uint32_t kCapacity = 4096;

size_t HeapBytes() {
  return __sanitizer_get_current_allocated_bytes
             ? __sanitizer_get_current_allocated_bytes()
             : 0;
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ == size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Up to |count| bytes, fewer at the end.
  const uint8_t* Bytes(size_t count, size_t* got) {
    *got = std::min(count, size_ - at_);
    const uint8_t* bytes = data_ + at_;
    at_ += *got;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {
    CHECK_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, spare_socket_),
             0);
    CHECK_EQ(pipe2(spare_pipe_, O_CLOEXEC), 0);
  }
  ~Peer() {
    for (int fd : {fd_, spare_socket_[0], spare_socket_[1], spare_pipe_[0],
                   spare_pipe_[1]}) {
      close(fd);
    }
  }

  // Writes without waiting: once the endpoint stops reading, the socket
  // fills and the rest is dropped.
  void Write(const void* data, size_t size, size_t copies = 0,
             bool socket = false) {
    if (size == 0)
      return;
    const ssize_t sent = mojo::test::SendWithDescriptors(
        fd_, data, size, socket ? spare_socket_[0] : spare_pipe_[0], copies,
        MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0)
      written_ += static_cast<size_t>(sent);
  }

  void Read(size_t size) {
    std::vector<uint8_t> buffer(size);
    while (size > 0) {
      const ssize_t got = recv(fd_, buffer.data(), size, MSG_DONTWAIT);
      if (got <= 0)
        return;
      size -= static_cast<size_t>(got);
    }
  }

  void CloseWriting() { shutdown(fd_, SHUT_WR); }
  size_t written() const { return written_; }

 private:
  const int fd_;
  int spare_socket_[2];
  int spare_pipe_[2];
  size_t written_ = 0;
};

// What the endpoint holds for input stays within what has arrived (twice
// that, in a buffer kept for reuse up to twice as large again; never what a
// header claims) and what one message may carry, and the process's count
// of descriptors held for unfinished messages is this end's, all charged
// to the user that made its socket pair (this process's).
void CheckHeldInput(const EndpointPtr& endpoint, const Peer& peer) {
  using mojo::core::HeldInputHandles;
  CHECK_LE(endpoint->held_input_handles(), mojo::core::kMaxMessageHandles);
  CHECK_EQ(HeldInputHandles::Get().total(), endpoint->held_input_handles());
  CHECK_EQ(HeldInputHandles::Get().held_by(
               HeldInputHandles::Peer::User(geteuid())),
           endpoint->held_input_handles());
  CHECK_LE(endpoint->held_input_bytes(), 4 * peer.written())
      << "held for " << peer.written() << " bytes that arrived";
}

// The producer's side of the flow control, as the consumer's messages say
// it should be; followed only while the peer sends nothing but well-formed
// acknowledgements.
struct FlowModel {
  bool followed = true;
  bool broken = false;
  uint64_t in_flight = 0;
};

void SendAck(Peer& peer, uint64_t count) {
  uint8_t frame[24] = {};
  const uint32_t header[2] = {16, 0};
  const uint32_t kind = 2;
  memcpy(frame, header, 8);
  memcpy(frame + 8, &kind, 4);
  memcpy(frame + 16, &count, 8);
  peer.Write(frame, sizeof(frame));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  Input input(data + 1, size - 1);
  const bool producer_mode = data[0] & 1;
  mojo::core::IOThread::Get();  // Its descriptor is there for good.
  mojo::core::BufferPool::ClearForTesting();
  const size_t descriptors_before = base::test::OpenDescriptorCount();
  const size_t heap_before = HeapBytes();
  {
    int fds[2];
    CHECK_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Peer peer(fds[1]);
    std::shared_ptr<DataPipeProducer> producer;
    EndpointPtr endpoint;
    if (producer_mode) {
      producer = DataPipeProducer::Create(Endpoint::Adopt(fds[0]), kCapacity);
      endpoint = producer->ReadOnCurrentThread([] {});
    } else {
      endpoint = Endpoint::Adopt(fds[0]);
      Endpoint::Client client;
      client.on_message = [](mojo::core::RawMessage) {};
      client.on_peer_closed = [] {};
      client.reads_on_own_thread = true;
      endpoint->SetClient(std::move(client));
    }
    CHECK(endpoint);
    FlowModel flow;
    static const std::vector<uint8_t> payload(257 * 255, 'p');
    size_t steps = 0;
    while (!input.empty()) {
      ++steps;
      const uint8_t step = input.Byte() % 6;
      switch (step) {
        case 0: {
          size_t got;
          const uint8_t* bytes = input.Bytes(input.Byte() + 1u, &got);
          peer.Write(bytes, got);
          flow.followed = false;
          break;
        }
        case 1: {
          uint8_t header[8] = {};
          for (int i = 0; i < 4; ++i)
            header[i] = input.Byte();
          const uint8_t handles = input.Byte();
          const uint32_t handles_field =
              (handles & 0x7f) |
              ((handles & 0x80) ? mojo::core::kHandleNotesFlag : 0);
          memcpy(header + 4, &handles_field, 4);
          peer.Write(header, sizeof(header));
          flow.followed = false;
          break;
        }
        case 2: {
          const size_t copies = std::min<size_t>(input.Byte(), 253);
          const uint8_t byte = input.Byte();
          peer.Write(&byte, 1, copies, copies % 2 == 1);
          flow.followed = false;
          break;
        }
        case 3: {
          const int8_t beyond = static_cast<int8_t>(input.Byte());
          const uint64_t count =
              beyond < 0 ? flow.in_flight -
                               std::min<uint64_t>(flow.in_flight, -beyond)
                         : flow.in_flight + beyond;
          SendAck(peer, count);
          if (count > flow.in_flight)
            flow.broken = true;
          else
            flow.in_flight -= count;
          break;
        }
        case 4: {
          if (!producer)
            break;
          uint32_t count = 257u * input.Byte();
          const mojo::MojoResult result =
              producer->WriteData(payload.data(), &count, false);
          if (result == mojo::MOJO_RESULT_OK) {
            // Never more than the room the consumer's messages left.
            if (flow.followed) {
              CHECK(!flow.broken) << "wrote after a false acknowledgement";
              CHECK_LE(flow.in_flight + count, kCapacity);
            }
            flow.in_flight += count;
          }
          break;
        }
        case 5:
          peer.Read(1024u * input.Byte());
          break;
      }
      endpoint->OnReadable();
      CheckHeldInput(endpoint, peer);
      if (producer && flow.followed && flow.broken) {
        uint32_t count = 1;
        CHECK_NE(producer->WriteData(payload.data(), &count, false),
                 mojo::MOJO_RESULT_OK)
            << "a false acknowledgement left the pipe open";
      }
      if (HeapBytes()) {
        CHECK_LE(HeapBytes(),
                 heap_before + 4 * peer.written() + 4 * kCapacity +
                     1024 * 1024);
      }
    }
    // The peer goes: the endpoint reads what is left (several passes when
    // its budget runs out), sees the end and lets go of partial input.
    peer.CloseWriting();
    endpoint->OnReadable();
    for (size_t pass = 0; pass < steps && !endpoint->read_finished(); ++pass)
      endpoint->OnReadable();
    // (A producer closes its pipe itself once the consumer breaks the
    // protocol.)
    if (!producer)
      CHECK(endpoint->read_finished());
    CHECK_EQ(endpoint->held_input_handles(), 0u);
    CHECK_EQ(endpoint->held_input_bytes(), 0u);
    CHECK_EQ(mojo::core::HeldInputHandles::Get().total(), 0u);
    if (producer)
      producer->Close();
    endpoint->DiscardUnsent();  // Else its socket stays until they are out.
    endpoint->Close();
  }
  mojo::core::BufferPool::ClearForTesting();
  CHECK_EQ(base::test::OpenDescriptorCount(), descriptors_before);
  return 0;
}
