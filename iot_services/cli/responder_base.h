// The service side of the debug-command protocol. A command handler
// derives from it and implements HandleCommand, writing to the wrapper and
// ending with Finish, at once or later from any sequence.
#ifndef IOT_SERVICES_CLI_RESPONDER_BASE_H_
#define IOT_SERVICES_CLI_RESPONDER_BASE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/log_rate_limiter.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/peer_quota.h"
#include "base/time/time.h"
#include "iot_services/cli/mojom/cli.mojom.h"
#include "iot_services/cli/responder_wrapper.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/self_owned_receiver.h"

namespace ondrel {

class ResponderBase : public iot::cli::mojom::Responder {
 public:
  // Output streams open at once (each a pipe, one descriptor here until
  // the tool closes its end), charged to the process that made the
  // connection whose Run made them, of its user (base::PeerQuota,
  // mojo::QuotaPeer): however many connections it opens, a Run beyond its
  // process's bound is refused, closing the connection it came on. A user
  // may start processes at will, so at the bound of all the oldest stream
  // of the user holding the most is closed for a Run from a process whose
  // user holds fewer; one whose user holds as many as any other is
  // refused. Each refusal or closure is logged (WARNING, at most once per
  // kRefusalLogInterval for each kind). The tool runs one command a
  // connection and closes its stream when the command has finished.
  static constexpr size_t kMaxOpenStreamsPerClient = 16;
  static constexpr size_t kMaxOpenStreams = 64;
  static constexpr base::TimeDelta kRefusalLogInterval =
      base::TimeDelta::FromSeconds(10);

  ResponderBase(std::string usage, int timeout_ms);
  ResponderBase(const ResponderBase&) = delete;
  ResponderBase& operator=(const ResponderBase&) = delete;
  ~ResponderBase() override;

  // For the service's interface bundle.
  void AddReceiver(mojo::PendingReceiver<iot::cli::mojom::Responder> receiver);

  // Output streams open now, of all connections.
  size_t open_stream_count() const { return open_streams_.size(); }

  // iot::cli::mojom::Responder:
  void GetTimeout(GetTimeoutCallback callback) override;
  void GetUsage(GetUsageCallback callback) override;
  void Run(const std::vector<std::string>& args, RunCallback callback) override;

 protected:
  virtual void HandleCommand(const std::vector<std::string>& args,
                             base::scoped_refptr<ResponderWrapper> wrapper) = 0;

 private:
  // False, and logs (rate-limited), when a Run from |peer| may not have a
  // stream; closes a stream of another user when that makes room.
  bool MakeRoomForStream(const base::PeerQuota::Peer& peer);
  void OnStreamClosed(uint64_t stream);

  const std::string usage_;
  const int timeout_ms_;
  mojo::ReceiverSet<iot::cli::mojom::Responder> receivers_;
  // Open streams, charged to the process that made the connection whose
  // Run made them; a stream stays charged to it after the connection has
  // gone, until the stream closes.
  base::PeerQuota open_streams_{
      {.per_peer = kMaxOpenStreamsPerClient, .in_all = kMaxOpenStreams},
      base::PeerQuota::Evict::kOldest};
  std::map<uint64_t,
           mojo::SelfOwnedReceiverRef<iot::cli::mojom::ResponseStream>>
      streams_;
  uint64_t next_stream_ = 1;
  base::LogRateLimiter refused_runs_log_{kRefusalLogInterval};
  base::LogRateLimiter closed_streams_log_{kRefusalLogInterval};
  base::WeakPtrFactory<ResponderBase> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_CLI_RESPONDER_BASE_H_
