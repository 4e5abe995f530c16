// Whatever clients send the broker, over the socket's connections or
// clones of their pipes, it refuses or handles; what they leave stays
// within the broker's limits while they are there, and all of it (pipes,
// descriptors, queued replies) goes once they have gone. The input is a
// series of messages:
//   selector (1 byte), length (2 bytes, little-endian), message bytes.
// Selector bits: 0 which of two client processes (peer users 0 and 1)
// sends, over its latest socket connection; 1 over that connection's
// pipe 0 or over the latest pipe it sent away (whose far end the broker
// now holds: a clone, a service-manager pipe, a service); 2-3 how many
// pipe ends the message carries (fresh pipes, whose far ends are kept);
// 4 the first is instead the far end of the latest pipe sent away, so
// that the broker holds both ends (a looped pair), or, for a message over
// that latest pipe, the client's end of pipe 0 (the root handed back: the
// process connects anew for its next message); 5 the bytes go to the
// socket as they are, unframed; 6 the pipe it went over closes after
// (pipe 0: the connection leaves); 7 the message goes three times.
// Nothing reads the far ends, and the pipe ends sent have small socket
// buffers: binds the broker hands to services registered with them soon
// wait in the broker. At the end both processes exit.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/check.h"
#include "base/files/scoped_file.h"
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

size_t OpenDescriptors() {
  DIR* listing = opendir("/proc/self/fd");
  CHECK(listing);
  size_t count = 0;
  while (dirent* entry = readdir(listing)) count += entry->d_name[0] != '.';
  closedir(listing);
  return count - 1;  // The listing's own.
}

class Session {
 public:
  Session() = default;

  void Send(uint8_t selector, const uint8_t* bytes, size_t size) {
    Connection& connection = connections_[selector & 1];
    if (!connection.root.is_valid()) Connect(selector & 1);
    mojo::ScopedMessagePipeHandle& pipe =
        (selector & 2) && connection.latest.is_valid() ? connection.latest
                                                       : connection.root;
    mojo::core::RawMessage message;
    message.bytes.assign(bytes, bytes + size);
    mojo::ScopedMessagePipeHandle kept;
    const int handles = (selector >> 2) & 3;
    for (int i = 0; i < handles; ++i) {
      if (i == 0 && (selector & 0x10) && connection.latest.is_valid() &&
          &pipe != &connection.latest) {
        // The far end of a pipe sent before: the broker holds both ends.
        message.handles.push_back(connection.latest.release());
        continue;
      }
      if (i == 0 && (selector & 0x10) && &pipe == &connection.latest) {
        // Pipe 0 handed back: only the process's exit ends the connection.
        message.handles.push_back(connection.root.release());
        continue;
      }
      mojo::MessagePipe sent;
      const int smallest = 1;  // The kernel makes it its minimum.
      setsockopt(sent.handle0.endpoint()->fd(), SOL_SOCKET, SO_SNDBUF,
                 &smallest, sizeof(smallest));
      message.handles.push_back(sent.handle0.release());
      kept = std::move(sent.handle1);
    }
    if (selector & 0x20) {
      // Unframed: whatever the endpoint makes of it.
      (void)!send(pipe.endpoint()->fd(), bytes, size, MSG_NOSIGNAL);
    } else {
      pipe.endpoint()->Send(std::move(message));
    }
    if (kept.is_valid()) {
      // The latest pipe sent away can be sent on: chains of clones.
      if (connection.latest.is_valid())
        far_ends_.push_back(std::move(connection.latest));
      connection.latest = std::move(kept);
    }
    if (selector & 0x40) pipe.reset();
  }

  void CheckWithinLimits() const {
    CHECK_LE(connector_->connection_count(),
             2 * ExternalMojoBroker::kMaxConnectionsPerUser);
    CHECK_LE(connector_->client_pipe_count(),
             2 * ExternalMojoBroker::kMaxClientPipesPerUser);
    CHECK_LE(connector_->waiting_bind_count(),
             2 * ondrel::PeerShare(ExternalMojoBroker::kMaxWaitingBinds));
    CHECK_LE(connector_->registered_count(),
             2 * ondrel::PeerShare(
                     ExternalMojoBroker::kMaxRegisteredServices));
    CHECK_LE(connector_->UnsentBindCount(),
             ExternalMojoBroker::kMaxUnsentBinds +
                 connector_->registered_count());
    // Replies beyond the bounds close a connection at once; one reply
    // (a few dozen KB here) may pass them.
    CHECK_LE(connector_->UnsentReplyBytes(),
             ExternalMojoBroker::kMaxUnsentReplyBytesInAll);
  }

  // Every client process exits.
  void Leave() {
    for (Connection& connection : connections_) {
      connection.root.reset();
      connection.latest.reset();
    }
    far_ends_.clear();
    alive_.clear();
  }

  const ExternalMojoBroker::ConnectorImpl& connector() const {
    return *connector_;
  }

 private:
  struct Connection {
    mojo::ScopedMessagePipeHandle root;
    mojo::ScopedMessagePipeHandle latest;
  };

  // A new socket connection of process |which|. The process is a pipe
  // whose write end it holds: closing it reads as its exit.
  void Connect(int which) {
    if (!alive_.contains(which)) {
      int ends[2];
      CHECK_EQ(pipe2(ends, O_CLOEXEC), 0);
      exited_[which] = base::ScopedFD(ends[0]);
      alive_[which] = base::ScopedFD(ends[1]);
    }
    mojo::MessagePipe pipe;
    connections_[which].root = std::move(pipe.handle0);
    connector_->AddAcceptedConnection(
        /*uid=*/which, base::ScopedFD(dup(exited_[which].get())),
        mojo::PendingReceiver<ondrel::external_mojo::mojom::ExternalConnector>(
            std::move(pipe.handle1)));
  }

  std::unique_ptr<ExternalMojoBroker::ConnectorImpl> connector_ =
      std::make_unique<ExternalMojoBroker::ConnectorImpl>();
  Connection connections_[2];
  std::vector<mojo::ScopedMessagePipeHandle> far_ends_;
  // By process: the ends whose closing is its exit, and what the broker
  // watches (a dup for each connection).
  std::map<int, base::ScopedFD> alive_;
  std::map<int, base::ScopedFD> exited_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static base::SingleThreadTaskExecutor* executor = [] {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    mojo::core::Init();
    return new base::SingleThreadTaskExecutor(base::MessagePumpType::IO);
  }();
  (void)executor;
  const size_t descriptors_before = OpenDescriptors();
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
      session.CheckWithinLimits();
    }
    // Once the clients have gone, nothing of theirs stays: not their
    // looped pipes, nor what they registered or left waiting.
    session.Leave();
    for (int i = 0; i < 100 && session.connector().client_pipe_count() > 0;
         ++i) {
      base::RunLoop().RunUntilIdle();
      usleep(1000);
    }
    CHECK_EQ(session.connector().client_pipe_count(), 0u);
    CHECK_EQ(session.connector().connection_count(), 0u);
    CHECK_EQ(session.connector().waiting_bind_count(), 0u);
    CHECK_EQ(session.connector().registered_count(), 0u);
    CHECK_EQ(session.connector().standby_count(), 0u);
    CHECK_EQ(session.connector().UnsentReplyBytes(), 0u);
  }
  // The broker's pipes and what they queued are closed on the I/O thread.
  for (int i = 0; i < 200 && OpenDescriptors() > descriptors_before; ++i) {
    base::RunLoop().RunUntilIdle();
    usleep(1000);
  }
  CHECK_EQ(OpenDescriptors(), descriptors_before);
  return 0;
}
