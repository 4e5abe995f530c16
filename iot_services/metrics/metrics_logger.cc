/*
 * Takes metric calls from any sequence, moves them to the logger's home sequence, asks the rate
 * filter there, and sends what passes to each connected receiver in turn. The constructor settles
 * the backend and opens one pipe per receiver service; a pipe that closes is replaced after a
 * back-off, and the loss is itself recorded as an event. Filter counts, receivers and timers have
 * no locks: they rely on being touched on the home sequence alone. Flushing counts replies through
 * a shared object whose destruction signals the end.
 */
#include "iot_services/metrics/metrics_logger.h"

#include <limits>
#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/memory/ref_counted.h"
#include "base/reconnect_backoff.h"
#include "base/run_loop.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "iot_services/metrics/json_event_reader.h"
#include "service_base/system_properties.h"

namespace ondrel {

namespace metrics_mojom = ::ondrel::iot::metrics::mojom;

namespace {

// Largest magnitude a double holds exactly as an integer: 2^53.
constexpr double kMaxExactValue = 9007199254740992.0;

// The one built-in override: every logger of the device reports offline.
class OfflineBackendOverride : public MetricsBackendOverride {
 public:
  bool HasOverride() override { return true; }
  MetricsBackend GetBackend() override { return MetricsBackend::kOffline; }
};

// Runs |quit| when the last reference goes: one share per Flush reply.
class FlushCompletion : public base::RefCountedThreadSafe<FlushCompletion> {
 public:
  // |quit| runs in the destructor, so a reply that is dropped unanswered counts just like one that
  // arrives.
  explicit FlushCompletion(base::OnceClosure quit) : quit_(std::move(quit)) {}

 private:
  friend class base::RefCountedThreadSafe<FlushCompletion>;
  ~FlushCompletion() { std::move(quit_).Run(); }
  base::OnceClosure quit_;
};

}  // namespace

// Callbacks name a receiver by its index in |receivers_|. That list only grows, so an index stays
// valid for the logger's lifetime.
struct MetricsLogger::Receiver {
  explicit Receiver(std::string name) : service_name(std::move(name)) {}

  const std::string service_name;
  // Reconnections not yet reported.
  int32_t crash_count = 0;
  mojo::Remote<metrics_mojom::MetricsReceiver> remote;
  // The far end of |remote| while its bind request waits out a back-off.
  mojo::PendingReceiver<metrics_mojom::MetricsReceiver> unsent;
  base::OneShotTimer bind_timer;
  base::ReconnectBackoff backoff{MetricsLogger::kFirstRetryDelay,
                                 MetricsLogger::kLastRetryDelay};
};

const char* MetricsBackendName(MetricsBackend backend) {
  switch (backend) {
    case MetricsBackend::kKpx:
      return "KPX";
    case MetricsBackend::kPellux:
      return "Pellux";
    case MetricsBackend::kSplitter:
      return "Splitter";
    case MetricsBackend::kOffline:
      return "Offline";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return "Unknown";
}

// The filter is handed |this| before the logger's members are built, so it may store the pointer
// but must not call through it while being constructed.
MetricsLogger::MetricsLogger(ExternalConnector* connector,
                             MetricsBackend backend, bool flush_on_destroy)
    : MetricsLogger(connector, CreateSystemProperties(),
                    std::make_unique<OfflineBackendOverride>(),
                    std::make_unique<MetricsFilterImpl>(this), backend,
                    flush_on_destroy) {}

MetricsLogger::MetricsLogger(
    ExternalConnector* connector, std::unique_ptr<SystemProperties> properties,
    std::unique_ptr<MetricsBackendOverride> backend_override,
    std::unique_ptr<MetricsFilter> filter, MetricsBackend backend,
    bool flush_on_destroy)
    : connector_(connector),
      properties_(std::move(properties)),
      backend_override_(std::move(backend_override)),
      filter_(std::move(filter)),
      task_runner_(base::SequencedTaskRunner::GetCurrentDefault()),
      flush_on_destroy_(flush_on_destroy) {
  // The first bind requests go out from within this constructor, so the connector is needed at
  // once.
  CHECK(connector_);
  SetInstance(this);
  // The override wins over the argument: with the built-in one, a logger asked for kKpx ends up on
  // kOffline and binds "usb_dock".
  if (backend_override_->HasOverride() &&
      backend_override_->GetBackend() != backend) {
    backend = backend_override_->GetBackend();
    LOG(INFO) << "Overidding global metrics backend to "
              << MetricsBackendName(backend);
  }
  // Added whatever the backend is, and added first, so this receiver gets each call before the
  // backend's own.
  if (properties_->IsAnomalyDetectorEnabled())
    AddReceiver("AnomalyDetectorService");
  switch (backend) {
    case MetricsBackend::kKpx:
      AddReceiver("metrics");
      break;
    case MetricsBackend::kPellux:
      AddReceiver("VDSM::MetricsPublisherService");
      break;
    case MetricsBackend::kSplitter:
      AddReceiver("metrics");
      AddReceiver("VDSM::MetricsPublisherService");
      break;
    case MetricsBackend::kOffline:
      AddReceiver("usb_dock");
      break;
  }
}

// With no receivers the sending loops do nothing, and the null connector is not reached because
// only SendBind uses it.
MetricsLogger::MetricsLogger()
    : connector_(nullptr),
      filter_(std::make_unique<MetricsFilterImpl>(this)),
      task_runner_(base::SequencedTaskRunner::GetCurrentDefault()),
      flush_on_destroy_(false) {
  SetInstance(this);
}

MetricsLogger::~MetricsLogger() {
  SetInstance(nullptr);
  // Set before the loop below, so a receiver that closes while the logger waits is not
  // reconnected.
  destroying_ = true;
  if (!flush_on_destroy_)
    return;
  // Nestable tasks must be allowed because the destructor may itself run inside a task; otherwise
  // the Flush replies could not be handled and the loop would not end.
  base::RunLoop loop(base::RunLoop::Type::kNestableTasksAllowed);
  FlushReceivers(loop.QuitClosure());
  loop.Run();
}

void MetricsLogger::FlushForTesting(base::OnceClosure done) {
  FlushReceivers(std::move(done));
}

// Must be called on the home sequence, since it does not post itself there. With two receivers
// there are three shares: the local one goes on return, the others with their replies. With no
// receivers |done| runs as this function returns, and quitting a loop before it runs makes Run
// return at once.
void MetricsLogger::FlushReceivers(base::OnceClosure done) {
  // Each reply holds a share; the last one released (replied, or dropped
  // with its pipe) runs |done|.
  auto completion = base::MakeRefCounted<FlushCompletion>(std::move(done));
  for (auto& receiver : receivers_) {
    receiver->remote->Flush(base::BindOnce(
        [](base::scoped_refptr<FlushCompletion>) {}, completion));
  }
}

bool MetricsLogger::OnHomeSequence() const {
  return task_runner_->RunsTasksInCurrentSequence();
}

// |Params| and |Args| are deduced separately because a method takes const std::string& where the
// bound copy is a std::string. The copies let the caller's arguments go away before the task runs.
// The task calls the same method again, which then finds itself on the home sequence and carries
// on.
template <typename... Params, typename... Args>
void MetricsLogger::PostToHome(const char* name,
                               void (MetricsLogger::*method)(Params...),
                               const Args&... args) {
  task_runner_->PostTask(
      base::Location(name),
      base::BindOnce(method, weak_factory_.GetWeakPtr(), args...));
}

template <typename Send>
void MetricsLogger::ForEachReceiver(Send send) {
  for (auto& receiver : receivers_)
    send(receiver->remote.get());
}

void MetricsLogger::AddReceiver(const std::string& service_name) {
  receivers_.push_back(std::make_unique<Receiver>(service_name));
  ConnectReceiver(receivers_.size() - 1, base::TimeDelta());
}

// Used for both the first connection and later ones. A zero delay sends the bind request
// immediately; otherwise the far end waits in |unsent| until the timer fires.
void MetricsLogger::ConnectReceiver(size_t index, base::TimeDelta delay) {
  CHECK_LT(index, receivers_.size());
  Receiver& receiver = *receivers_[index];
  // A timer left over from an earlier attempt would send the new pipe's request before its own
  // delay is up.
  receiver.bind_timer.Stop();
  receiver.remote.reset();
  receiver.unsent = receiver.remote.BindNewPipeAndPassReceiver();
  // Components record in bursts: one write per task, not per call.
  receiver.remote.set_batch_writes(true);
  if (delay.is_zero()) {
    SendBind(index);
  } else {
    // Unretained is enough here and for the handler below: the timer and the remote belong to the
    // receiver, which the logger owns, so neither callback outlives it.
    receiver.bind_timer.Start(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("ConnectReceiver"), delay,
        base::BindOnce(&MetricsLogger::SendBind, base::Unretained(this),
                       index));
  }
  // The handler belongs to the pipe and goes with the reset above, so each new pipe needs it set
  // again.
  receiver.remote.set_disconnect_handler(
      base::BindOnce(&MetricsLogger::OnReceiverDisconnected,
                     base::Unretained(this), index));
  // Done after the new pipe is bound, so the event also queues for the receiver that was lost. One
  // disconnection raises the count to 1, sends the value 1 and returns the count to 0.
  if (receiver.crash_count > 0) {
    const int32_t crashes = receiver.crash_count;
    receiver.crash_count = 0;
    RecordEventWithValue(kReceiverCrashEvent, crashes);
  }
  LOG(INFO) << "Connecting to : " << receiver.service_name;
}

// Passing the pipe empties |unsent|, so each call needs a ConnectReceiver before it. The back-off
// is told when the request goes out, not when the pipe is made, so time spent on the timer comes
// before that mark.
void MetricsLogger::SendBind(size_t index) {
  Receiver& receiver = *receivers_[index];
  receiver.backoff.OnConnecting();
  connector_->BindInterface(receiver.service_name, metrics_mojom::MetricsReceiver::Name_,
                            receiver.unsent.PassPipe(), /*async=*/true);
}

// A receiver that keeps closing its pipe is retried at once, then after 100 ms, 200 ms, 400 ms and
// so on up to 5 s.
void MetricsLogger::OnReceiverDisconnected(size_t index) {
  if (destroying_)
    return;
  Receiver& receiver = *receivers_[index];
  LOG(ERROR) << "Lost the connection to metrics_receiver. Relaunching ..";
  // Stops at the maximum because overflowing a signed integer is undefined.
  if (receiver.crash_count < std::numeric_limits<int32_t>::max())
    ++receiver.crash_count;
  // The first reconnection after a working connection goes out at once;
  // a receiver that keeps refusing is asked less and less often.
  ConnectReceiver(index, receiver.backoff.OnFailure());
}

std::vector<std::string> MetricsLogger::receiver_names_for_testing() const {
  std::vector<std::string> names;
  for (const auto& receiver : receivers_)
    names.push_back(receiver->service_name);
  return names;
}

void MetricsLogger::RecordEvent(const std::string& text) {
  if (!OnHomeSequence()) {
    PostToHome("RecordEvent", &MetricsLogger::RecordEvent, text);
    return;
  }
  // The whole text is the filter's key, so two JSON texts that differ in one value are counted
  // apart.
  if (filter_->ShouldSuppressEvent(text))
    return;
  // A text read as JSON has already been recorded as device events, so it is not sent again as a
  // plain event.
  if (ReadJsonEvent(text))
    return;
  ForEachReceiver([&](metrics_mojom::MetricsReceiver* r) { r->PostEvent(text); });
}

void MetricsLogger::RecordEventWithValue(const std::string& name,
                                         int32_t value) {
  if (!OnHomeSequence()) {
    PostToHome("RecordEventWithValue", &MetricsLogger::RecordEventWithValue,
               name, value);
    return;
  }
  if (filter_->ShouldSuppressEvent(name))
    return;
  ForEachReceiver(
      [&](metrics_mojom::MetricsReceiver* r) { r->PostEventWithValue(name, value); });
}

std::unique_ptr<EventBuilder> MetricsLogger::CreateEventBuilder(
    const std::string& name) {
  // Building an event costs nothing against the limit; the filter is asked when the event is
  // recorded.
  return CreateIotEventBuilder(name);
}

void MetricsLogger::RecordQuilloEvent(std::unique_ptr<EventBuilder> builder) {
  if (!builder)
    return;
  if (!OnHomeSequence()) {
    // PostToHome copies its arguments, which a unique_ptr does not allow, so the builder is moved
    // into the task here.
    task_runner_->PostTask(
        base::Location("RecordQuilloEvent"),
        base::BindOnce(&MetricsLogger::RecordQuilloEvent,
                       weak_factory_.GetWeakPtr(), std::move(builder)));
    return;
  }
  // The name is read before Release takes the event out of the builder. When the filter blocks a
  // name it can report that through this same method, so a nested call may run before this one
  // returns.
  if (filter_->ShouldSuppressEvent(builder->GetName()))
    return;
  std::unique_ptr<QuilloEventProto> event = builder->Release();
  if (!event)
    return;  // An inert builder holds nothing.
  // Serialized once, and the same bytes go to each receiver.
  const std::string bytes = event->SerializeAsString();
  ForEachReceiver(
      [&](metrics_mojom::MetricsReceiver* r) { r->PostQuilloEventProto(bytes); });
}

void MetricsLogger::RecordHistogramTime(const std::string& name,
                                        int32_t sample, int32_t min,
                                        int32_t max, int32_t buckets) {
  // The hop comes before the filter, so a call made on another sequence is counted once, when it
  // arrives at home.
  if (!OnHomeSequence()) {
    PostToHome("RecordHistogramTime", &MetricsLogger::RecordHistogramTime,
               name, sample, min, max, buckets);
    return;
  }
  if (filter_->ShouldSuppressHistogram(name))
    return;
  ForEachReceiver([&](metrics_mojom::MetricsReceiver* r) {
    r->RecordHistogramTime(name, sample, min, max, buckets);
  });
}

void MetricsLogger::RecordHistogramCount(const std::string& name,
                                         int32_t sample, int32_t min,
                                         int32_t max, int32_t buckets) {
  if (!OnHomeSequence()) {
    PostToHome("RecordHistogramCount", &MetricsLogger::RecordHistogramCount,
               name, sample, min, max, buckets);
    return;
  }
  if (filter_->ShouldSuppressHistogram(name))
    return;
  ForEachReceiver([&](metrics_mojom::MetricsReceiver* r) {
    r->PostHistogram(name, sample, min, max, buckets);
  });
}

void MetricsLogger::RecordHistogramCountRepeated(const std::string& name,
                                                 int32_t sample, int32_t min,
                                                 int32_t max, int32_t buckets,
                                                 int32_t count) {
  if (!OnHomeSequence()) {
    PostToHome("RecordHistogramCountRepeated",
               &MetricsLogger::RecordHistogramCountRepeated, name, sample,
               min, max, buckets, count);
    return;
  }
  // One call counts once against the limit whatever |count| is: a repeat of 1000 uses one of the
  // 300.
  if (filter_->ShouldSuppressHistogram(name))
    return;
  ForEachReceiver([&](metrics_mojom::MetricsReceiver* r) {
    r->PostRepeatHistogram(name, sample, min, max, buckets, count);
  });
}

void MetricsLogger::RecordHistogramEnum(const std::string& name,
                                        int32_t sample, int32_t boundary) {
  if (!OnHomeSequence()) {
    PostToHome("RecordHistogramEnum", &MetricsLogger::RecordHistogramEnum,
               name, sample, boundary);
    return;
  }
  if (filter_->ShouldSuppressHistogram(name))
    return;
  ForEachReceiver([&](metrics_mojom::MetricsReceiver* r) {
    r->PostEnum(name, sample, boundary);
  });
}

void MetricsLogger::RecordHistogramSparse(const std::string& name,
                                          int32_t sample) {
  if (!OnHomeSequence()) {
    PostToHome("RecordHistogramSparse", &MetricsLogger::RecordHistogramSparse,
               name, sample);
    return;
  }
  // The key is the name alone, so the different histogram methods draw on the same count when they
  // use the same name.
  if (filter_->ShouldSuppressHistogram(name))
    return;
  ForEachReceiver([&](metrics_mojom::MetricsReceiver* r) {
    r->PostSparseHistogram(name, sample);
  });
}

bool MetricsLogger::ReadJsonEvent(const std::string& text) {
  // Only floating values within the range a double holds exactly count.
  const JsonEventRules rules{.integer_members_count = false,
                             .max_magnitude = kMaxExactValue};
  // The namespace must be spelled out, because inside the class the plain name finds this member
  // instead of the free function.
  switch (ondrel::ReadJsonEvent(text, rules, this)) {
    case JsonEventResult::kRecorded:
      return true;
    case JsonEventResult::kNotJson:
      VLOG(3) << "This is not a JSON format event: " << text;
      return false;
    case JsonEventResult::kNotDictionary:
      VLOG(3) << "This is not a dictionary JSON format event: " << text;
      return false;
    case JsonEventResult::kMissingName:
      VLOG(3) << "Missing field:" << "name";
      return false;
    // Valid JSON with a value such as 1e16, beyond 2^53, is not recorded as a device event; its
    // text goes out as a plain event instead.
    case JsonEventResult::kValueTooLarge:
      return false;
  }
  return false;
}

}  // namespace ondrel
