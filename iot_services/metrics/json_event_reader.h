// The JSON form of device events. Wherever a component may record an event
// by name it may instead give a JSON object:
//
//   {"name": "A.B", "time": <us>, "app_id": "...", "session_id": "...",
//    "sdk_version": "...", "value": <number>, "audit_report": "..."}
//
// or, for several values at once, {"name": "A.B", "events": {"x": 1.5}},
// which records one event per member ("A.B.x"). The metrics logger and the
// service-side recorder both read it; they differ only in which numbers
// they accept (JsonEventRules).

#ifndef IOT_SERVICES_METRICS_JSON_EVENT_READER_H_
#define IOT_SERVICES_METRICS_JSON_EVENT_READER_H_

#include <cstdint>
#include <optional>
#include <string>

namespace ondrel {

class MetricsRecorder;

struct JsonEventRules {
  // Whether integer members of "events" count; otherwise only floating
  // values do (a number with a fraction or exponent, or an integer beyond
  // 32 bits).
  bool integer_members_count = false;
  // Largest magnitude a value may have: a larger member of "events" is
  // skipped, a larger single "value" refuses the whole text. None: any.
  std::optional<double> max_magnitude;
};

enum class JsonEventResult {
  kRecorded,
  kNotJson,
  kNotDictionary,
  kMissingName,
  kValueTooLarge,
};

// Reads |text| as a JSON event and records its device events through
// |recorder| (CreateEventBuilder, RecordQuilloEvent). Anything but
// kRecorded records nothing. The caller writes its own log lines.
JsonEventResult ReadJsonEvent(const std::string& text,
                              const JsonEventRules& rules,
                              MetricsRecorder* recorder);

// Truncates towards zero; values beyond the int64 range (and NaN, as 0)
// saturate instead of being undefined.
int64_t SaturatedToInt64(double value);

}  // namespace ondrel

#endif  // IOT_SERVICES_METRICS_JSON_EVENT_READER_H_
