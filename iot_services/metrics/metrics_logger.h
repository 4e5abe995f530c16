// MetricsLogger: the MetricsRecorder that components hold. It passes every
// call through its rate filter and forwards what passes over the
// MetricsReceiver interface to each receiver service it bound through the
// broker, reconnecting when a receiver's pipe closes. It also reads JSON
// event texts and turns them into device events. The calls of one task
// reach a receiver's pipe together once the task is over (batched writes),
// in the order they were made.
//
// Callable from any sequence: calls made elsewhere are posted to the
// sequence the logger was constructed on. The logger constructed last is
// the process-wide recorder.

#ifndef IOT_SERVICES_METRICS_METRICS_LOGGER_H_
#define IOT_SERVICES_METRICS_METRICS_LOGGER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/metrics/metrics_filter.h"
#include "iot_services/metrics/metrics_recorder.h"
#include "iot_services/metrics/mojom/metrics_receiver.mojom.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {

class ExternalConnector;
class SystemProperties;

// Where a logger sends its metrics.
enum class MetricsBackend : int32_t {
  kKpx = 0,
  kPellux = 1,
  kSplitter = 2,
  kOffline = 3,
};

// "KPX", "Pellux", "Splitter", "Offline".
const char* MetricsBackendName(MetricsBackend backend);

// A device-wide choice of backend that overrides the one a logger asks for.
class MetricsBackendOverride {
 public:
  virtual ~MetricsBackendOverride() = default;
  virtual bool HasOverride() = 0;
  virtual MetricsBackend GetBackend() = 0;
};

class MetricsLogger : public MetricsRecorder {
 public:
  static constexpr char kReceiverCrashEvent[] =
      "Dovrel.IotMetricsReceiverMojoCrash";
  // Reconnecting to a receiver that keeps closing the pipe at once backs
  // off from the first to the last delay, doubling (base::ReconnectBackoff);
  // a pipe that stayed up this long counts as a working connection and
  // resets the back-off.
  static constexpr base::TimeDelta kFirstRetryDelay =
      base::TimeDelta::FromMilliseconds(100);
  static constexpr base::TimeDelta kLastRetryDelay =
      base::TimeDelta::FromSeconds(5);
  static constexpr base::TimeDelta kStableConnection = kLastRetryDelay;

  // The device's own properties, the built-in override (every logger ends
  // up on Offline) and a MetricsFilterImpl reporting through this logger.
  MetricsLogger(ExternalConnector* connector, MetricsBackend backend,
                bool flush_on_destroy);
  // |connector| is not owned and outlives the logger.
  MetricsLogger(ExternalConnector* connector,
                std::unique_ptr<SystemProperties> properties,
                std::unique_ptr<MetricsBackendOverride> backend_override,
                std::unique_ptr<MetricsFilter> filter, MetricsBackend backend,
                bool flush_on_destroy);
  MetricsLogger(const MetricsLogger&) = delete;
  MetricsLogger& operator=(const MetricsLogger&) = delete;
  // Clears the process-wide recorder; with flush-on-destroy, waits (in a
  // nested run loop) until every receiver has answered a Flush or closed.
  ~MetricsLogger() override;

  // A plain event name, or a JSON event text (see ReadJsonEvent). Virtual
  // so that recording stand-ins can keep calls in tests.
  virtual void RecordEvent(const std::string& text);
  virtual void RecordEventWithValue(const std::string& name, int32_t value);

  // MetricsRecorder:
  std::unique_ptr<EventBuilder> CreateEventBuilder(
      const std::string& name) override;
  void RecordQuilloEvent(std::unique_ptr<EventBuilder> builder) override;
  void RecordHistogramTime(const std::string& name, int32_t sample,
                           int32_t min, int32_t max,
                           int32_t buckets) override;
  void RecordHistogramCount(const std::string& name, int32_t sample,
                            int32_t min, int32_t max,
                            int32_t buckets) override;
  void RecordHistogramCountRepeated(const std::string& name, int32_t sample,
                                    int32_t min, int32_t max, int32_t buckets,
                                    int32_t count) override;
  void RecordHistogramEnum(const std::string& name, int32_t sample,
                           int32_t boundary) override;
  void RecordHistogramSparse(const std::string& name,
                             int32_t sample) override;

  // Runs |done| once every receiver has answered a Flush (so has seen
  // every call sent before) or closed its pipe.
  void FlushForTesting(base::OnceClosure done);

  // Service names of the receivers, in the order calls reach them.
  std::vector<std::string> receiver_names_for_testing() const;

 protected:
  // For recording stand-ins in tests: no broker and no receivers; the
  // filter still applies. Registers as the process-wide recorder.
  MetricsLogger();

 private:
  struct Receiver;

  bool OnHomeSequence() const;
  void FlushReceivers(base::OnceClosure done);
  // Repeats |method| with copies of |args| on the home sequence, unless
  // the logger is gone by then.
  template <typename... Params, typename... Args>
  void PostToHome(const char* name, void (MetricsLogger::*method)(Params...),
                  const Args&... args);

  void AddReceiver(const std::string& service_name);
  // Binds a new pipe for receiver |index|; the bind request reaches the
  // broker after |delay|, calls queue in the pipe meanwhile.
  void ConnectReceiver(size_t index, base::TimeDelta delay);
  void OnReceiverDisconnected(size_t index);
  void SendBind(size_t index);

  // Reads |text| as a JSON event and records its device events. False when
  // the text is not one (it is then sent as a plain event).
  bool ReadJsonEvent(const std::string& text);

  template <typename Send>
  void ForEachReceiver(Send send);

  ExternalConnector* const connector_;
  std::unique_ptr<SystemProperties> properties_;
  std::unique_ptr<MetricsBackendOverride> backend_override_;
  std::unique_ptr<MetricsFilter> filter_;
  std::vector<std::unique_ptr<Receiver>> receivers_;
  base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  const bool flush_on_destroy_;
  bool destroying_ = false;
  base::WeakPtrFactory<MetricsLogger> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_METRICS_METRICS_LOGGER_H_
