/*
 * Turns a JSON text into device events on a recorder. The text is parsed and its shape checked
 * first, each failed check returning its own result; then the fields shared by all events are read
 * once. An "events" dictionary yields one event per accepted number, otherwise a single event is
 * built from the top-level fields. Each event is a builder obtained from the recorder, filled here
 * and handed back to it.
 */
#include "iot_services/metrics/json_event_reader.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "base/json/json_reader.h"
#include "base/time/time.h"
#include "base/values.h"
#include "iot_services/metrics/event_builder.h"
#include "iot_services/metrics/metrics_recorder.h"

namespace ondrel {
namespace {

// Bounds the nesting the parser will follow; a deeper text fails to parse and is reported as
// kNotJson.
constexpr size_t kMaxJsonDepth = 200;

// A magnitude equal to the limit still passes, and without a limit nothing is too large.
bool TooLarge(double value, const JsonEventRules& rules) {
  return rules.max_magnitude && std::fabs(value) > *rules.max_magnitude;
}

}  // namespace

int64_t SaturatedToInt64(double value) {
  // 2^63 is exact as a double but one more than the largest int64, so the upper test includes
  // equality. -2^63 does fit, so the lower one does not. Casting a value outside the range would
  // be undefined.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (std::isnan(value))
    return 0;
  if (value >= kLimit)
    return std::numeric_limits<int64_t>::max();
  if (value < -kLimit)
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

JsonEventResult ReadJsonEvent(const std::string& text,
                              const JsonEventRules& rules,
                              MetricsRecorder* recorder) {
  std::optional<base::Value> value =
      base::JSONReader::Read(text, base::JSON_PARSE_RFC, kMaxJsonDepth);
  if (!value)
    return JsonEventResult::kNotJson;
  const base::Value::Dict* dict = value->GetIfDict();
  if (!dict)
    return JsonEventResult::kNotDictionary;
  const std::string* name = dict->FindString("name");
  if (!name)
    return JsonEventResult::kMissingName;

  std::optional<double> time = dict->FindDouble("time");
  // A missing, zero or negative time falls back to the current time. It is settled once, so all
  // members of "events" share one timestamp.
  const int64_t time_us = time && *time > 0
                              ? SaturatedToInt64(*time)
                              : base::TimeTicks::Now().ToInternalValue();
  // These point into |value|, which has to stay alive until the last event is built.
  const std::string* app_id = dict->FindString("app_id");
  const std::string* session_id = dict->FindString("session_id");
  const std::string* sdk_version = dict->FindString("sdk_version");
  auto apply_common_fields = [&](EventBuilder& builder) {
    builder.SetTime(base::TimeTicks::FromInternalValue(time_us));
    if (app_id && !app_id->empty())
      builder.SetAppId(*app_id);
    if (sdk_version && !sdk_version->empty())
      builder.SetSdkVersion(*sdk_version);
    if (session_id && !session_id->empty())
      builder.SetSessionId(*session_id);
  };

  if (const base::Value::Dict* events = dict->FindDict("events")) {
    for (const auto& [key, member] : *events) {
      // An integer that fits 32 bits reads as an int, anything else as a
      // double.
      const bool counts = member.is_double() ||
                          (rules.integer_members_count && member.is_int());
      // |counts| has to be tested first: it guarantees a number, and GetIfDouble() gives no value
      // to dereference for other types.
      if (!counts || TooLarge(*member.GetIfDouble(), rules))
        continue;
      std::unique_ptr<EventBuilder> builder =
          recorder->CreateEventBuilder(*name + "." + key);
      builder->SetValue(SaturatedToInt64(*member.GetIfDouble()));
      apply_common_fields(*builder);
      recorder->RecordQuilloEvent(std::move(builder));
    }
    // Also reached when every member was skipped or the dictionary is empty. A top-level "value"
    // or "audit_report" is ignored in this form.
    return JsonEventResult::kRecorded;
  }

  std::unique_ptr<EventBuilder> builder = recorder->CreateEventBuilder(*name);
  apply_common_fields(*builder);
  if (std::optional<double> number = dict->FindDouble("value")) {
    // Returning here drops the builder before it is handed over, so the recorder gets no event.
    if (TooLarge(*number, rules))
      return JsonEventResult::kValueTooLarge;
    builder->SetValue(SaturatedToInt64(*number));
  }
  if (const std::string* report = dict->FindString("audit_report"))
    builder->SetAuditReport(*report);
  recorder->RecordQuilloEvent(std::move(builder));
  return JsonEventResult::kRecorded;
}

}  // namespace ondrel
