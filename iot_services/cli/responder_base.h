// The service side of the debug-command protocol. A command handler
// derives from it and implements HandleCommand, writing to the wrapper and
// ending with Finish, at once or later from any sequence.
#ifndef IOT_SERVICES_CLI_RESPONDER_BASE_H_
#define IOT_SERVICES_CLI_RESPONDER_BASE_H_

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "base/log_rate_limiter.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/time/time.h"
#include "iot_services/cli/mojom/cli.mojom.h"
#include "iot_services/cli/responder_wrapper.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/receiver_set.h"

namespace ondrel {

class ResponderBase : public iot::cli::mojom::Responder {
 public:
  // Output streams open at once (each a pipe, one descriptor here until
  // the tool closes its end), per tool connection and in all. A Run beyond
  // either is refused: the connection it came on is closed (WARNING at
  // most once per kRefusalLogInterval). The tool runs one command at a
  // time and closes its stream when the command has finished.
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
  size_t open_stream_count() const { return open_stream_count_; }

  // iot::cli::mojom::Responder:
  void GetTimeout(GetTimeoutCallback callback) override;
  void GetUsage(GetUsageCallback callback) override;
  void Run(const std::vector<std::string>& args, RunCallback callback) override;

 protected:
  virtual void HandleCommand(const std::vector<std::string>& args,
                             base::scoped_refptr<ResponderWrapper> wrapper) = 0;

 private:
  // True, and logs (rate-limited), when the connection |client| or all
  // connections together hold as many open streams as allowed.
  bool TooManyOpenStreams(mojo::ReceiverId client);
  void OnStreamClosed(mojo::ReceiverId client);

  const std::string usage_;
  const int timeout_ms_;
  mojo::ReceiverSet<iot::cli::mojom::Responder> receivers_;
  // Open streams by the connection whose Run made them; a stream stays
  // counted after its connection has gone, until it closes itself.
  std::map<mojo::ReceiverId, size_t> open_streams_;
  size_t open_stream_count_ = 0;
  base::LogRateLimiter refused_runs_log_{kRefusalLogInterval};
  base::WeakPtrFactory<ResponderBase> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_CLI_RESPONDER_BASE_H_
