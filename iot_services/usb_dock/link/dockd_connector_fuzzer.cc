// A hostile dockd against the connector and the router over a real socket
// pair: any packets, answers for any frame, reads of the dock's frames or
// none, while the dock replies to what it gets and sends messages of its
// own, under a limit on what may wait that the input picks. Nothing ends
// the process, what the dock holds stays within its bounds, and every
// response completes exactly once.
//
// Input: one byte picks the limit, then steps of one byte (the action) and
// what the action reads:
//   0 LEN BYTES      a packet exactly as given (LEN: one byte)
//   1 LEN BYTES      a data frame carrying BYTES (the tablet's stream)
//   2 SEQ SEQ        an Ack of the frame numbered SEQ (little-endian)
//   3 SEQ SEQ        a Nack of it
//   4 STATUS         a link status frame
//   5                dockd reads what the dock wrote and acknowledges it
//   6 SIZE           the dock sends a message of its own of SIZE x 256 bytes
//   7                dockd reads what the dock wrote and answers nothing
//   8 LEN BYTES      a data frame of 4088 bytes: BYTES over and over

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/check.h"
#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "google/protobuf/stubs/logging.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/dockd_connector_impl.h"
#include "iot_services/usb_dock/link/dockd_frame.h"
#include "iot_services/usb_dock/link/message_router.h"

namespace ondrel {
namespace {

struct Environment {
  Environment() {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    google::protobuf::SetLogHandler(nullptr);
  }
  base::SingleThreadTaskExecutor executor{base::MessagePumpType::IO};
};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return offset_ >= size_; }
  uint8_t Byte() { return empty() ? 0 : data_[offset_++]; }
  std::string Bytes(size_t count) {
    const size_t taken = std::min(count, size_ - offset_);
    std::string bytes(reinterpret_cast<const char*>(data_ + offset_), taken);
    offset_ += taken;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

std::string U16(uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF),
                     static_cast<char>(value >> 8)};
}

class HostileDockd {
 public:
  HostileDockd() {
    int fds[2];
    CHECK_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0, fds), 0);
    // A small buffer: the dock's writes push back soon.
    const int size = 16 * 1024;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    dock_end_.reset(fds[0]);
    peer_.reset(fds[1]);
  }

  // The dock's end, once; later connection attempts fail.
  base::ScopedFD Connect() { return std::move(dock_end_); }

  // Dropped when the dock does not read: what stays in the socket is
  // bounded by the socket.
  void Send(const std::string& packet) {
    send(peer_.get(), packet.data(), packet.size(), MSG_DONTWAIT);
  }

  // Reads the dock's frames; answers each data frame when |answer|.
  void ReadAll(bool answer) {
    char buffer[kDockdMaxFrameSize];
    for (;;) {
      const ssize_t n = recv(peer_.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n < static_cast<ssize_t>(kDockdFrameHeaderSize)) return;
      const std::optional<DockdFrameHeader> header = DecodeDockdFrameHeader(
          std::string_view(buffer, static_cast<size_t>(n)));
      if (answer && header) {
        Send(BuildDockdFrame(static_cast<uint16_t>(DockdFrameType::kAck), 0,
                             U16(header->sequence)));
      }
    }
  }

 private:
  base::ScopedFD dock_end_;
  base::ScopedFD peer_;
};

// The dock's side: the router over the connector, with a responder that
// answers every system information request.
class Dock {
 public:
  Dock(HostileDockd* dockd, size_t max_pending_send_bytes)
      : connector_(base::BindRepeating(&HostileDockd::Connect,
                                       base::Unretained(dockd))) {
    connector_.set_max_pending_send_bytes_for_testing(max_pending_send_bytes);
    router_ = std::make_unique<MessageRouter>(&connector_, &metrics_);
    router_->AddRequestCallback(
        base::BindRepeating(&Dock::Answer, base::Unretained(this)), 3);
    router_->Start();
  }
  ~Dock() {
    router_->Stop();
    base::RunLoop().RunUntilIdle();
    CHECK_EQ(completed_, sent_);
    router_.reset();
  }

  void SendOwnMessage(size_t size) {
    dock_proto::DockResponse message =
        CreateAsyncDockResponse(source_, dock_proto::ASYNC_MORE_PENDING);
    message.set_status_message(std::string(size, 'm'));
    Send(std::move(message));
  }

  const DockdConnectorImpl& connector() const { return connector_; }

 private:
  void Answer(dock_proto::DockRequest request) {
    Send(CreateDockResponse(request, dock_proto::REQUEST_SUCCESS));
  }
  void Send(dock_proto::DockResponse response) {
    ++sent_;
    router_->SendResponse(std::move(response),
                          base::BindOnce(&Dock::OnSent, base::Unretained(this)));
  }
  void OnSent(const std::string&, uint64_t, bool) { ++completed_; }

  FakeMetricsLogger metrics_;
  DockdConnectorImpl connector_;
  std::unique_ptr<MessageRouter> router_;
  AsyncResponseIdSource source_ = CreateAsyncResponseIdSource();
  int sent_ = 0;
  int completed_ = 0;
};

void Run(Input& input) {
  HostileDockd dockd;
  // From nothing at all to about 1 MiB.
  Dock dock(&dockd, static_cast<size_t>(input.Byte()) * 4 * 1024);
  base::RunLoop().RunUntilIdle();
  dockd.Send(BuildDockdFrame(static_cast<uint16_t>(DockdFrameType::kLinkStatus),
                             0, U16(kDockdLinkUp)));
  for (int steps = 0; !input.empty() && steps < 1024; ++steps) {
    const uint8_t action = input.Byte() % 9;
    switch (action) {
      case 0:
        dockd.Send(input.Bytes(input.Byte()));
        break;
      case 1:
        dockd.Send(BuildDockdFrame(static_cast<uint16_t>(DockdFrameType::kData),
                                   0, input.Bytes(input.Byte())));
        break;
      case 2:
      case 3: {
        const uint16_t low = input.Byte();
        const uint16_t seq = static_cast<uint16_t>(low | input.Byte() << 8);
        const DockdFrameType type =
            action == 2 ? DockdFrameType::kAck : DockdFrameType::kNack;
        dockd.Send(BuildDockdFrame(static_cast<uint16_t>(type), 0, U16(seq)));
        break;
      }
      case 4:
        dockd.Send(
            BuildDockdFrame(static_cast<uint16_t>(DockdFrameType::kLinkStatus),
                            0, U16(input.Byte() % 5)));
        break;
      case 5:
        dockd.ReadAll(/*answer=*/true);
        break;
      case 6:
        dock.SendOwnMessage(input.Byte() * 256u);
        break;
      case 7:
        dockd.ReadAll(/*answer=*/false);
        break;
      case 8: {
        const std::string bytes = input.Bytes(input.Byte());
        std::string payload;
        while (!bytes.empty() && payload.size() < kDockdMaxFramePayload)
          payload += bytes;
        payload.resize(std::min(payload.size(), kDockdMaxFramePayload));
        dockd.Send(BuildDockdFrame(
            static_cast<uint16_t>(DockdFrameType::kData), 0, payload));
        break;
      }
    }
    base::RunLoop().RunUntilIdle();
    CHECK_LE(dock.connector().held_bytes_for_testing(),
             DockdConnectorImpl::kMaxHeldBytes + kDockdMaxFramePayload +
                 DockdConnectorImpl::kHeldPacketOverheadBytes);
  }
}

}  // namespace
}  // namespace ondrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ondrel::Environment* environment = new ondrel::Environment();
  (void)environment;
  ondrel::Input input(data, size);
  ondrel::Run(input);
  return 0;
}
