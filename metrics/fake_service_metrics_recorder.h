// A service-side recorder for tests: keeps every call as one line of text,
// for example "RecordAction(name)" or "RecordHistogramEnum(name,1,2)".

#ifndef METRICS_FAKE_SERVICE_METRICS_RECORDER_H_
#define METRICS_FAKE_SERVICE_METRICS_RECORDER_H_

#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_util.h"
#include "metrics/service_metrics_recorder.h"

namespace ondrel {

// Turns each Record, Start, Stop and upload call into a text line in one list, so a test can
// compare names, arguments and order at once. Sources go to two side lists, one for events and one
// for histograms, since the text leaves them out. Event protos are also copied into a queue that
// TakeQuilloLogs drains, which lets code that builds a log get real events back. Nothing here
// takes a lock, so calls from several threads need ordering by the test.
class FakeServiceMetricsRecorder : public ServiceMetricsRecorder {
 public:
  std::unique_ptr<EventBuilder> CreateEventBuilder(
      const std::string& name) override {
    // Makes a builder without adding a line; the event is listed only once it comes back through
    // RecordQuilloEvent.
    return CreateIotEventBuilder(name);
  }
  void RecordQuilloEvent(std::unique_ptr<EventBuilder> builder) override {
    // Only the name is kept: the builder and its contents are destroyed on return, and the event
    // does not reach TakeQuilloLogs. No source is noted either, so sources() can be shorter than
    // the list of event lines.
    Add("RecordQuilloEvent", {builder->GetName()});
  }
  void RecordHistogramTime(const std::string& name, int32_t sample,
                           int32_t min, int32_t max,
                           int32_t buckets) override {
    Add("RecordHistogramTime", {name, N(sample), N(min), N(max), N(buckets)});
  }
  void RecordHistogramCount(const std::string& name, int32_t sample,
                            int32_t min, int32_t max,
                            int32_t buckets) override {
    Add("RecordHistogramCount",
        {name, N(sample), N(min), N(max), N(buckets)});
  }
  void RecordHistogramCountRepeated(const std::string& name, int32_t sample,
                                    int32_t min, int32_t max, int32_t buckets,
                                    int32_t count) override {
    // The count is one more argument, not a repetition: a sample of 5 with range 1 to 100, 50
    // buckets and count 3 gives the single line "RecordHistogramCountRepeated(name,5,1,100,50,3)".
    Add("RecordHistogramCountRepeated",
        {name, N(sample), N(min), N(max), N(buckets), N(count)});
  }
  void RecordHistogramEnum(const std::string& name, int32_t sample,
                           int32_t boundary) override {
    Add("RecordHistogramEnum", {name, N(sample), N(boundary)});
  }
  void RecordHistogramSparse(const std::string& name,
                             int32_t sample) override {
    Add("RecordHistogramSparse", {name, N(sample)});
  }
  // The forms with a source note it (histogram_sources()) and are listed
  // as the others.
  void RecordHistogramTime(const std::string& name, int32_t sample,
                           int32_t min, int32_t max, int32_t buckets,
                           EventSource source) override {
    histogram_sources_.push_back(source);
    // Without the source argument this picks the shorter overload, which adds the line. Calling
    // Add here as well would list the sample twice.
    RecordHistogramTime(name, sample, min, max, buckets);
  }
  void RecordHistogramCount(const std::string& name, int32_t sample,
                            int32_t min, int32_t max, int32_t buckets,
                            EventSource source) override {
    histogram_sources_.push_back(source);
    RecordHistogramCount(name, sample, min, max, buckets);
  }
  void RecordHistogramCountRepeated(const std::string& name, int32_t sample,
                                    int32_t min, int32_t max, int32_t buckets,
                                    int32_t count,
                                    EventSource source) override {
    histogram_sources_.push_back(source);
    RecordHistogramCountRepeated(name, sample, min, max, buckets, count);
  }
  void RecordHistogramEnum(const std::string& name, int32_t sample,
                           int32_t boundary, EventSource source) override {
    histogram_sources_.push_back(source);
    RecordHistogramEnum(name, sample, boundary);
  }
  void RecordHistogramSparse(const std::string& name, int32_t sample,
                             EventSource source) override {
    histogram_sources_.push_back(source);
    RecordHistogramSparse(name, sample);
  }
  void Start() override { Add("Start", {}); }
  void Stop() override { Add("Stop", {}); }
  void RecordAction(const std::string& name, EventSource source) override {
    // Goes to sources_, not histogram_sources_, so a test can match event calls by position even
    // when histogram samples come in between.
    sources_.push_back(source);
    Add("RecordAction", {name});
  }
  void RecordActionWithValue(const std::string& name, int64_t value,
                             EventSource source) override {
    sources_.push_back(source);
    Add("RecordActionWithValue", {name, N(value)});
  }
  // Kept (TakeQuilloLogs hands them out) and listed by name digest.
  void RecordQuilloEventProto(std::unique_ptr<QuilloEventProto> event,
                              EventSource source) override {
    sources_.push_back(source);
    // Copies the event, because the pointer's object is destroyed when this method returns.
    events_.push_back(*event);
    Add("RecordQuilloEventProto", {N(event->name_digest())});
  }
  // Hands out the queued protos in arrival order and empties the queue, so a second call in a row
  // returns a log with no events. Actions are listed as text only and do not appear in it. The
  // call itself adds no line.
  std::unique_ptr<::metrics::QuilloLogsProto> TakeQuilloLogs() override {
    auto logs = std::make_unique<::metrics::QuilloLogsProto>();
    for (const QuilloEventProto& event : events_)
      *logs->add_events() = event;
    events_.clear();
    return logs;
  }
  void UploadUsageReportPing() override { Add("UploadUsageReportPing", {}); }

  // A reference to the live list: later calls extend it and Clear() empties it, so copy it to keep
  // a snapshot.
  const std::vector<std::string>& calls() const { return calls_; }
  // The source of each event call, in order.
  const std::vector<EventSource>& sources() const { return sources_; }
  // The source of each histogram call that named one, in order.
  const std::vector<EventSource>& histogram_sources() const {
    return histogram_sources_;
  }
  // Leaves events_ alone: protos recorded before a Clear() still come out of the next
  // TakeQuilloLogs().
  void Clear() {
    calls_.clear();
    sources_.clear();
    histogram_sources_.clear();
  }

 private:
  template <typename T>
  static std::string N(T value) {
    // The argument's own type selects the std::to_string overload, so 64-bit values and digests
    // are printed without narrowing.
    return std::to_string(value);
  }
  void Add(const std::string& method, const std::vector<std::string>& args) {
    // With no arguments the join is empty and the line reads "Start()". Commas inside a name are
    // not escaped.
    calls_.push_back(method + "(" + base::JoinString(args, ",") + ")");
  }

  std::vector<std::string> calls_;
  std::vector<EventSource> sources_;
  std::vector<EventSource> histogram_sources_;
  std::vector<QuilloEventProto> events_;
};

}  // namespace ondrel

#endif  // METRICS_FAKE_SERVICE_METRICS_RECORDER_H_
