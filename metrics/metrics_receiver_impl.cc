#include "metrics/metrics_receiver_impl.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "external_mojo/public/cpp/interface_bundle.h"
#include "metrics/service_metrics_recorder.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace ondrel {

namespace metrics_mojom = ::ondrel::iot::metrics::mojom;

MetricsReceiverImpl::MetricsReceiverImpl(InterfaceBundle* bundle,
                                         ServiceMetricsRecorder* recorder)
    : bundle_(bundle), recorder_(recorder) {
  bundle_->AddInterface<metrics_mojom::MetricsReceiver>(base::BindRepeating(
      &MetricsReceiverImpl::Bind, weak_factory_.GetWeakPtr()));
  receivers_.set_disconnect_handler(base::BindRepeating(
      [](MetricsReceiverImpl* self) {
        self->sources_.erase(self->receivers_.current_receiver());
      },
      base::Unretained(this)));
}

MetricsReceiverImpl::~MetricsReceiverImpl() = default;

void MetricsReceiverImpl::Bind(
    mojo::PendingReceiver<metrics_mojom::MetricsReceiver> receiver) {
  const std::optional<pid_t> maker = mojo::PipeMaker(receiver.pipe());
  EventSource source = EventSource::UnknownProcess();
  if (maker == getpid())
    source = EventSource::Own();
  else if (maker)
    source = EventSource::Process(*maker);
  if (!receiver.is_valid()) return;
  sources_.emplace(receivers_.Add(this, std::move(receiver)), source);
}

EventSource MetricsReceiverImpl::CurrentSource() const {
  auto it = sources_.find(receivers_.current_receiver());
  return it == sources_.end() ? EventSource::UnknownProcess() : it->second;
}

// static
bool MetricsReceiverImpl::WithinLimit(const char* method,
                                      const std::string& text, size_t limit) {
  if (text.size() <= limit)
    return true;
  LOG(ERROR) << "MetricsReceiverImpl::" << method << ": refused "
             << text.size() << " bytes from a metrics client (at most "
             << limit << "); dropped";
  return false;
}

void MetricsReceiverImpl::PostHistogram(const std::string& name,
                                        int32_t sample, int32_t min,
                                        int32_t max, int32_t buckets) {
  if (!WithinLimit("PostHistogram", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostHistogram : " << name;
  recorder_->RecordHistogramCount(name, sample, min, max, buckets);
}

void MetricsReceiverImpl::RecordHistogramTime(const std::string& name,
                                              int32_t sample, int32_t min,
                                              int32_t max, int32_t buckets) {
  if (!WithinLimit("RecordHistogramTime", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::RecordHistogramTime : " << name;
  recorder_->RecordHistogramTime(name, sample, min, max, buckets);
}

void MetricsReceiverImpl::PostEnum(const std::string& name, int32_t sample,
                                   int32_t boundary) {
  if (!WithinLimit("PostEnum", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostEnum : " << name;
  recorder_->RecordHistogramEnum(name, sample, boundary);
}

void MetricsReceiverImpl::PostBool(const std::string& name, bool value) {
  if (!WithinLimit("PostBool", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostBool : " << name;
  recorder_->RecordHistogramEnum(name, value ? 1 : 0, 2);
}

void MetricsReceiverImpl::PostEvent(const std::string& name) {
  if (!WithinLimit("PostEvent", name, kMaxEventTextLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostEvent : " << name;
  recorder_->RecordAction(name, CurrentSource());
}

void MetricsReceiverImpl::PostEventWithValue(const std::string& name,
                                             int32_t value) {
  if (!WithinLimit("PostEventWithValue", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostEventWithValue : " << name;
  recorder_->RecordActionWithValue(name, value, CurrentSource());
}

void MetricsReceiverImpl::PostRepeatHistogram(const std::string& name,
                                              int32_t sample, int32_t min,
                                              int32_t max, int32_t buckets,
                                              int32_t count) {
  if (!WithinLimit("PostRepeatHistogram", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostRepeatHistogram : " << name;
  recorder_->RecordHistogramCountRepeated(name, sample, min, max, buckets,
                                          count);
}

void MetricsReceiverImpl::PostQuilloEventProto(const std::string& bytes) {
  if (!WithinLimit("PostQuilloEventProto", bytes, kMaxEventProtoSize))
    return;
  auto event = std::make_unique<QuilloEventProto>();
  if (!event->ParseFromString(bytes)) {
    LOG(ERROR) << "Quillo Event Parsing failed.";
    return;
  }
  VLOG(2) << "MetricsReceiverImpl::PostQuilloEventProto : "
          << event->name_digest();
  recorder_->RecordQuilloEventProto(std::move(event), CurrentSource());
}

void MetricsReceiverImpl::PostSparseHistogram(const std::string& name,
                                              int32_t sample) {
  if (!WithinLimit("PostSparseHistogram", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostSparseHistogram : " << name;
  recorder_->RecordHistogramSparse(name, sample);
}

void MetricsReceiverImpl::Flush(FlushCallback callback) {
  std::move(callback).Run();
}

}  // namespace ondrel
