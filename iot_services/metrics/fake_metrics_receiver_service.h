// A service hosting the MetricsReceiver interface for tests and
// benchmarks: keeps every call as one line of text ("PostEvent(a)"), can
// refuse binds (closing each pipe at once) and drop its clients.

#ifndef IOT_SERVICES_METRICS_FAKE_METRICS_RECEIVER_SERVICE_H_
#define IOT_SERVICES_METRICS_FAKE_METRICS_RECEIVER_SERVICE_H_

#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/strings/string_number_conversions.h"
#include "external_mojo/public/cpp/external_service.h"
#include "iot_services/metrics/mojom/metrics_receiver.mojom.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "protos/quillo_logs.pb.h"

namespace ondrel {

// Client pipes arrive through Bind() and are served from one receiver set, so all clients share
// the same records. Each interface method formats its arguments into a line and passes it to
// Add(), which does the counting, the storing and the notification.
class FakeMetricsReceiverService
    : public ExternalService,
      public iot::metrics::mojom::MetricsReceiver {
 public:
  using Interface = iot::metrics::mojom::MetricsReceiver;

  FakeMetricsReceiverService() {
    // The callback holds a plain pointer to this object, so it must not run after the service is
    // destroyed.
    AddInterface<Interface>(base::BindRepeating(
        &FakeMetricsReceiverService::Bind, base::Unretained(this)));
  }

  // Each later bind is counted and its pipe closed at once.
  void set_refuse_binds(bool refuse) { refuse_binds_ = refuse; }
  // When set, only calls are counted (for benchmarks).
  void set_count_only(bool count_only) { count_only_ = count_only; }
  // Closes every client pipe.
  void DropClients() { receivers_.Clear(); }

  // Includes the binds that were refused.
  int binds() const { return binds_; }
  size_t call_count() const { return call_count_; }
  const std::vector<std::string>& calls() const { return calls_; }
  // Clears the text lines alone; call_count() and events() go on accumulating.
  void ClearCalls() { calls_.clear(); }
  // Runs after every call.
  void set_on_call(base::RepeatingClosure on_call) {
    on_call_ = std::move(on_call);
  }

  void PostHistogram(const std::string& name, int32_t sample, int32_t min,
                     int32_t max, int32_t buckets) override {
    Add("PostHistogram(" + name + "," + N(sample) + "," + N(min) + "," +
        N(max) + "," + N(buckets) + ")");
  }
  void RecordHistogramTime(const std::string& name, int32_t sample,
                           int32_t min, int32_t max,
                           int32_t buckets) override {
    Add("RecordHistogramTime(" + name + "," + N(sample) + "," + N(min) +
        "," + N(max) + "," + N(buckets) + ")");
  }
  void PostEnum(const std::string& name, int32_t sample,
                int32_t boundary) override {
    Add("PostEnum(" + name + "," + N(sample) + "," + N(boundary) + ")");
  }
  // The value is printed as a number, so true reads "PostBool(a,1)" and false "PostBool(a,0)".
  void PostBool(const std::string& name, bool value) override {
    Add("PostBool(" + name + "," + N(value) + ")");
  }
  void PostEvent(const std::string& name) override {
    Add("PostEvent(" + name + ")");
  }
  void PostEventWithValue(const std::string& name, int32_t value) override {
    Add("PostEventWithValue(" + name + "," + N(value) + ")");
  }
  void PostRepeatHistogram(const std::string& name, int32_t sample,
                           int32_t min, int32_t max, int32_t buckets,
                           int32_t count) override {
    Add("PostRepeatHistogram(" + name + "," + N(sample) + "," + N(min) +
        "," + N(max) + "," + N(buckets) + "," + N(count) + ")");
  }
  // Listed by the event's value; the events themselves are kept.
  void PostQuilloEventProto(const std::string& bytes) override {
    ::metrics::QuilloLogsProto::QuilloEventProto event;
    event.ParseFromString(bytes);
    // Stored before Add() so that the on-call closure already finds the event in events().
    if (!count_only_)
      events_.push_back(event);
    Add("PostQuilloEventProto(" + N(event.value()) + ")");
  }
  void PostSparseHistogram(const std::string& name, int32_t sample) override {
    Add("PostSparseHistogram(" + name + "," + N(sample) + ")");
  }
  // The call is recorded before the reply is sent, so a client that has its reply can rely on
  // "Flush()" being listed.
  void Flush(FlushCallback callback) override {
    Add("Flush()");
    std::move(callback).Run();
  }

  const std::vector<::metrics::QuilloLogsProto::QuilloEventProto>& events()
      const {
    return events_;
  }

 private:
  // Accepts the bool, int32_t and proto value types used above and gives their decimal text.
  template <typename T>
  static std::string N(T value) {
    return base::NumberToString(value);
  }
  // The order matters: the closure runs last, so it sees the new count and, unless only counting,
  // the new line.
  void Add(std::string call) {
    ++call_count_;
    if (!count_only_)
      calls_.push_back(std::move(call));
    if (on_call_)
      on_call_.Run();
  }
  void Bind(mojo::PendingReceiver<Interface> receiver) {
    // Counted ahead of the refusal check, which lets a test observe attempts to reconnect while
    // binds are refused.
    ++binds_;
    if (refuse_binds_)
      return;  // Dropping it closes the pipe.
    receivers_.Add(this, std::move(receiver));
  }

  bool refuse_binds_ = false;
  bool count_only_ = false;
  int binds_ = 0;
  size_t call_count_ = 0;
  std::vector<std::string> calls_;
  std::vector<::metrics::QuilloLogsProto::QuilloEventProto> events_;
  base::RepeatingClosure on_call_;
  // Declared last and therefore destroyed first: the pipes are closed while the members used by
  // incoming calls still exist.
  mojo::ReceiverSet<Interface> receivers_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_METRICS_FAKE_METRICS_RECEIVER_SERVICE_H_
