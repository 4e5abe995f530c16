// Feeds arbitrary texts to the JSON event reader under both sets of rules:
// the logger's (floating values within 2^53 only) and the service-side
// recorder's (every number, saturating).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/logging.h"
#include "iot_services/metrics/json_event_reader.h"
#include "iot_services/metrics/metrics_recorder.h"

namespace ondrel {
namespace {

// Releases and serialises every event it is handed.
class SerializingRecorder : public MetricsRecorder {
 public:
  std::unique_ptr<EventBuilder> CreateEventBuilder(
      const std::string& name) override {
    return CreateIotEventBuilder(name);
  }
  void RecordQuilloEvent(std::unique_ptr<EventBuilder> builder) override {
    std::string bytes;
    builder->Release()->SerializeToString(&bytes);
  }
  void RecordHistogramTime(const std::string&, int32_t, int32_t, int32_t,
                           int32_t) override {}
  void RecordHistogramCount(const std::string&, int32_t, int32_t, int32_t,
                            int32_t) override {}
  void RecordHistogramCountRepeated(const std::string&, int32_t, int32_t,
                                    int32_t, int32_t, int32_t) override {}
  void RecordHistogramEnum(const std::string&, int32_t, int32_t) override {}
  void RecordHistogramSparse(const std::string&, int32_t) override {}
};

}  // namespace
}  // namespace ondrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    return true;
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ondrel::SerializingRecorder recorder;
  ondrel::ReadJsonEvent(text,
                        {.integer_members_count = false,
                         .max_magnitude = 9007199254740992.0},
                        &recorder);
  ondrel::ReadJsonEvent(text, {.integer_members_count = true}, &recorder);
  return 0;
}
