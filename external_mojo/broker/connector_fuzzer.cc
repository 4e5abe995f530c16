// Whatever clients send the broker over their connector pipes (either
// kind), it refuses or handles, and what they leave stays within the
// broker's limits. The input is a series of messages:
//   selector (1 byte), length (2 bytes, little-endian), message bytes.
// Selector bits: 0-1 which of four client pipes sends; 2 its kind
// (ExternalConnector or service manager); 3-4 how many pipe ends the
// message carries; 5 their far ends are closed at once; 6 the client pipe
// closes after the message; 7 the message goes three times.
// Nothing reads the far ends, and the pipe ends sent have small socket
// buffers: the binds the broker hands to the services registered with
// them soon wait in the broker.
#include <sys/socket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/check.h"
#include "base/logging.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "external_mojo/broker/connector_impl.h"
#include "mojo/core/embedder/embedder.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace {

using ondrel::ExternalMojoBroker;

class Session {
 public:
  Session() = default;

  void Send(uint8_t selector, const uint8_t* bytes, size_t size) {
    mojo::ScopedMessagePipeHandle& client = ClientFor(selector);
    mojo::core::RawMessage message;
    message.bytes.assign(bytes, bytes + size);
    for (int i = 0; i < ((selector >> 3) & 3); ++i) {
      mojo::MessagePipe pipe;
      const int smallest = 1;  // The kernel makes it its minimum.
      setsockopt(pipe.handle0.endpoint()->fd(), SOL_SOCKET, SO_SNDBUF,
                 &smallest, sizeof(smallest));
      message.handles.push_back(pipe.handle0.release());
      if (!(selector & 0x20)) far_ends_.push_back(std::move(pipe.handle1));
    }
    client.endpoint()->Send(std::move(message));
    if (selector & 0x40) client.reset();
  }

  const ExternalMojoBroker::ConnectorImpl& connector() const {
    return *connector_;
  }

 private:
  mojo::ScopedMessagePipeHandle& ClientFor(uint8_t selector) {
    const bool service_manager = selector & 4;
    mojo::ScopedMessagePipeHandle& client =
        clients_[(selector & 3) + (service_manager ? 4 : 0)];
    if (client.is_valid()) return client;
    mojo::MessagePipe pipe;
    client = std::move(pipe.handle0);
    if (service_manager) {
      connector_->BindServiceManagerConnector(std::move(pipe.handle1));
    } else {
      connector_->AddReceiver(mojo::PendingReceiver<
                              ondrel::external_mojo::mojom::ExternalConnector>(
          std::move(pipe.handle1)));
    }
    return client;
  }

  std::unique_ptr<ExternalMojoBroker::ConnectorImpl> connector_ =
      std::make_unique<ExternalMojoBroker::ConnectorImpl>();
  mojo::ScopedMessagePipeHandle clients_[8];
  std::vector<mojo::ScopedMessagePipeHandle> far_ends_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static base::SingleThreadTaskExecutor* executor = [] {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    mojo::core::Init();
    return new base::SingleThreadTaskExecutor(base::MessagePumpType::IO);
  }();
  (void)executor;
  {
    Session session;
    size_t offset = 0;
    while (size - offset >= 3) {
      const uint8_t selector = data[offset];
      size_t length = data[offset + 1] | (size_t{data[offset + 2]} << 8);
      offset += 3;
      length = std::min(length, size - offset);
      for (int i = 0; i < ((selector & 0x80) ? 3 : 1); ++i)
        session.Send(selector & 0x7f, data + offset, length);
      offset += length;
      base::RunLoop().RunUntilIdle();
    }
    base::RunLoop().RunUntilIdle();
    CHECK_LE(session.connector().waiting_bind_count(),
             ExternalMojoBroker::kMaxWaitingBinds);
    CHECK_LE(session.connector().registered_count(),
             ExternalMojoBroker::kMaxRegisteredServices);
    CHECK_LE(session.connector().UnsentBindCount(),
             ExternalMojoBroker::kMaxUnsentBinds +
                 ExternalMojoBroker::kMaxRegisteredServices);
  }
  base::RunLoop().RunUntilIdle();
  return 0;
}
