// MetricsReceiverImpl: the dock service's side of the MetricsReceiver
// interface. Every logger of the process binds to it through the broker;
// each message becomes a call on the service-side recorder.
//
// Other processes may bind too. Each pipe's events are charged to the
// process that made the pipe (mojo::PipeMaker): this process for the
// daemon's own loggers, whose pipes keep their maker through the broker;
// for any other process, to the user it runs as (mojo::PipeMakerUser), all
// the processes of a user together. The receiver reads only pipes the
// broker delivers, so another process cannot pass its events off as the
// daemon's.
//
// The pipes themselves are bounded and charged to their maker: a pipe
// beyond a bound is closed at once (with a WARNING at a rate), and a pipe
// that closes is uncharged.

#ifndef METRICS_METRICS_RECEIVER_IMPL_H_
#define METRICS_METRICS_RECEIVER_IMPL_H_

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/log_rate_limiter.h"
#include "base/memory/weak_ptr.h"
#include "base/time/time.h"
#include "iot_services/metrics/mojom/metrics_receiver.mojom.h"
#include "metrics/event_source.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/receiver_set.h"

namespace ondrel {

class InterfaceBundle;
class ServiceMetricsRecorder;

class MetricsReceiverImpl : public iot::metrics::mojom::MetricsReceiver {
 public:
  // Any process on the broker may bind and send: what a client sends is
  // bounded before the recorder keeps any of it (a histogram's name lives
  // as long as the process, an event waits in the pending log). A call
  // over a limit is refused with an ERROR and dropped; the pipe stays.
  //
  // Histogram and event names (PostEventWithValue's too).
  static constexpr size_t kMaxNameLength = 256;
  // PostEvent's text, which may be a JSON event with ids and a report.
  static constexpr size_t kMaxEventTextLength = 4096;
  // PostQuilloEventProto's serialised event.
  static constexpr size_t kMaxEventProtoSize = 4096;

  // Pipes other processes may have bound at once: each process, all the
  // processes of one user together, and all other processes together. The
  // daemon's own pipes (one per logger) count only towards |all|.
  struct PipeLimits {
    size_t per_process = 8;
    size_t per_user = 16;
    size_t peers = 64;
    size_t all = 256;
  };
  // Refusals a client can repeat at will (a pipe over a bound, a call over
  // a limit, an event that does not parse) log at most one line per this
  // interval for each kind, with the number held back.
  static constexpr base::TimeDelta kRefusalLogInterval =
      base::TimeDelta::FromSeconds(10);

  // Adds the interface to |bundle| (which keeps the earlier binder, with an
  // ERROR, when it already has one). Neither is owned; the binder left in
  // the bundle holds only a weak reference, so a bind arriving after this
  // receiver is gone is dropped (its pipe closed).
  MetricsReceiverImpl(InterfaceBundle* bundle,
                      ServiceMetricsRecorder* recorder);
  MetricsReceiverImpl(InterfaceBundle* bundle,
                      ServiceMetricsRecorder* recorder,
                      PipeLimits pipe_limits);
  MetricsReceiverImpl(const MetricsReceiverImpl&) = delete;
  MetricsReceiverImpl& operator=(const MetricsReceiverImpl&) = delete;
  // Closes every bound pipe.
  ~MetricsReceiverImpl() override;

  // iot::metrics::mojom::MetricsReceiver:
  void PostHistogram(const std::string& name, int32_t sample, int32_t min,
                     int32_t max, int32_t buckets) override;
  void RecordHistogramTime(const std::string& name, int32_t sample,
                           int32_t min, int32_t max,
                           int32_t buckets) override;
  void PostEnum(const std::string& name, int32_t sample,
                int32_t boundary) override;
  void PostBool(const std::string& name, bool value) override;
  void PostEvent(const std::string& name) override;
  void PostEventWithValue(const std::string& name, int32_t value) override;
  void PostRepeatHistogram(const std::string& name, int32_t sample,
                           int32_t min, int32_t max, int32_t buckets,
                           int32_t count) override;
  void PostQuilloEventProto(const std::string& event) override;
  void PostSparseHistogram(const std::string& name, int32_t sample) override;
  void Flush(FlushCallback callback) override;

 private:
  void Bind(
      mojo::PendingReceiver<iot::metrics::mojom::MetricsReceiver> receiver);
  // A bound pipe: who its events are charged to, and its maker.
  struct Pipe {
    EventSource source;
    pid_t maker = 0;
  };

  // Why |pipe| cannot be bound now; empty when it can.
  std::string PipeRefusal(const Pipe& pipe) const;
  void Charge(const Pipe& pipe, int delta);
  void OnPipeClosed();
  // False, with an ERROR naming |method| (at a rate), when |text| is over
  // |limit|.
  bool WithinLimit(const char* method, const std::string& text, size_t limit);
  // The limiter of the log lines of one kind of refusal.
  base::LogRateLimiter& Limiter(std::string_view kind);

  // Who the events of the call being dispatched come from.
  EventSource CurrentSource() const;

  mojo::ReceiverSet<iot::metrics::mojom::MetricsReceiver> receivers_;
  // Of each bound pipe; a pipe's entry goes when it closes.
  std::map<mojo::ReceiverId, Pipe> pipes_;
  // Bound pipes of other processes: per maker, per source, in all.
  std::map<pid_t, size_t> pipes_per_process_;
  std::map<int64_t, size_t> pipes_per_source_;
  size_t peer_pipes_ = 0;
  std::map<std::string_view, base::LogRateLimiter, std::less<>> limiters_;
  const PipeLimits pipe_limits_;
  InterfaceBundle* const bundle_;
  ServiceMetricsRecorder* const recorder_;
  base::WeakPtrFactory<MetricsReceiverImpl> weak_factory_{this};
};

}  // namespace ondrel

#endif  // METRICS_METRICS_RECEIVER_IMPL_H_
