// Helpers for tests of the broker, the connector and the services.
#ifndef EXTERNAL_MOJO_TEST_TEST_UTIL_H_
#define EXTERNAL_MOJO_TEST_TEST_UTIL_H_

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/public/cpp/external_service.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/test/pipes_from_child.h"
#include "mojo/test/store_and_run.h"

namespace ondrel::test {

// Runs the loop until |done| is true, checking after every millisecond of
// loop time.
template <typename Predicate>
void RunUntil(Predicate done) {
  while (!done()) {
    base::RunLoop loop;
    base::RepeatingTimer timer;
    timer.Start(FROM_HERE, base::TimeDelta::FromMilliseconds(1),
                base::BindRepeating(
                    [](Predicate* done, base::RepeatingClosure quit) {
                      if ((*done)())
                        quit.Run();
                    },
                    &done, loop.QuitClosure()));
    loop.Run();
  }
}

// Waits until the peer of |pipe| is closed. Messages arriving meanwhile
// are dropped.
inline void WaitForPeerClosed(const mojo::ScopedMessagePipeHandle& pipe) {
  base::RunLoop loop;
  mojo::core::Endpoint::Client client;
  auto runner = base::SequencedTaskRunner::GetCurrentDefault();
  client.on_message = [](mojo::core::RawMessage) {};
  client.on_peer_closed = [runner, quit = loop.QuitClosure()] {
    runner->PostTask(FROM_HERE, quit);
  };
  pipe.endpoint()->SetClient(std::move(client));
  loop.Run();
  pipe.endpoint()->SetClient({});
}

// True when the peer of |pipe| has closed, without reading |pipe| or
// waiting.
inline bool PeerHasClosed(const mojo::ScopedMessagePipeHandle& pipe) {
  pollfd state = {pipe.endpoint()->fd(), POLLRDHUP, 0};
  return poll(&state, 1, 0) == 1 &&
         (state.revents & (POLLRDHUP | POLLHUP)) != 0;
}

// The remote end of a new service pipe whose socket is full already, as if
// its client had written into it before handing it over and never read:
// what is sent on it waits in the sender. |end| takes the service's end.
inline mojo::PendingRemote<external_mojo::mojom::ExternalService>
RemoteOverFullSocket(mojo::ScopedMessagePipeHandle* end) {
  mojo::PendingRemote<external_mojo::mojom::ExternalService> remote;
  *end = remote.InitWithNewPipeAndPassReceiver().PassPipe();
  const int socket = remote.pipe().endpoint()->fd();
  const int smallest = 1;  // The kernel makes it its least.
  CHECK_EQ(setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &smallest,
                      sizeof(smallest)),
           0);
  const char filler[512] = {};
  while (send(socket, filler, sizeof(filler), MSG_DONTWAIT) > 0) {
  }
  return remote;
}

// Records every bind the broker hands it instead of routing it.
class RecordingService : public ExternalService {
 public:
  void OnBindInterface(const std::string& interface_name,
                       mojo::ScopedMessagePipeHandle interface_pipe) override {
    binds.push_back(interface_name);
    pipes.push_back(std::move(interface_pipe));
    if (on_bind)
      on_bind.Run();
  }

  // Runs the loop until |count| binds have arrived in all.
  void WaitForBinds(size_t count) {
    while (binds.size() < count) {
      base::RunLoop loop;
      on_bind = loop.QuitClosure();
      loop.Run();
    }
    on_bind.Reset();
  }

  std::vector<std::string> binds;
  std::vector<mojo::ScopedMessagePipeHandle> pipes;
  base::RepeatingClosure on_bind;
};

// ExternalConnector::Connect, which hands the connector over before it
// returns.
inline std::unique_ptr<ExternalConnector> ConnectTo(const std::string& path) {
  std::unique_ptr<ExternalConnector> result;
  ExternalConnector::Connect(
      path, base::BindOnce(
                [](std::unique_ptr<ExternalConnector>* out,
                   std::unique_ptr<ExternalConnector> connector) {
                  *out = std::move(connector);
                },
                &result));
  CHECK(result);
  return result;
}

// A connector on an in-process broker (no socket).
inline std::unique_ptr<ExternalConnector> ConnectInProcess(
    ExternalMojoBroker* broker) {
  mojo::PendingRemote<external_mojo::mojom::ExternalConnector> remote;
  broker->BindConnector(remote.InitWithNewPipeAndPassReceiver());
  return ExternalConnector::Create(std::move(remote));
}

inline std::vector<external_mojo::mojom::ServiceInfoPtr> ListServices(
    ExternalConnector* connector) {
  std::vector<external_mojo::mojom::ServiceInfoPtr> result;
  base::RunLoop loop;
  connector->ListServices(mojo::test::StoreAndRun<
                          std::vector<external_mojo::mojom::ServiceInfoPtr>>(
      &result, loop.QuitClosure()));
  loop.Run();
  return result;
}

// |count| connections to |service|'s Interface bound through |connector|
// over pipes that one child process made (as |user| when given): the
// clients of another process, as the service tells them apart. None when
// the child failed.
template <typename Interface>
std::vector<mojo::Remote<Interface>> BindFromChild(
    ExternalConnector* connector, const std::string& service, size_t count,
    std::optional<uid_t> user = std::nullopt) {
  mojo::test::PipesFromChild made = mojo::test::MakePipesInChild(count, user);
  std::vector<mojo::Remote<Interface>> remotes;
  for (size_t i = 0; 2 * i + 1 < made.ends.size(); ++i) {
    connector->BindInterface(
        service, mojo::PendingReceiver<Interface>(std::move(made.ends[2 * i + 1])),
        /*async=*/true);
    remotes.emplace_back(
        mojo::PendingRemote<Interface>(std::move(made.ends[2 * i]), 0));
  }
  return remotes;
}

}  // namespace ondrel::test

#endif  // EXTERNAL_MOJO_TEST_TEST_UTIL_H_
