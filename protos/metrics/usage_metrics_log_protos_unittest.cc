// Wire bytes of the usage-metrics log schemas: what the tablet reads must
// not change, and data the dock does not know must come back unchanged.

#include <cstdint>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "protos/metrics/feature_events.pb.h"
#include "protos/metrics/log_entries.pb.h"
#include "protos/metrics/memory_structured_trace.pb.h"
#include "protos/metrics/perf_data.pb.h"
#include "protos/metrics/sampled_profile.pb.h"
#include "protos/metrics/system_profile.pb.h"
#include "protos/metrics/usage_metrics_log.pb.h"

namespace {

// "0a 1b" -> the two bytes 0x0a 0x1b; spaces are ignored.
std::string Bytes(const std::string& hex) {
  // Spaces are dropped before digits are paired, so spacing in the tables is free: "b2 02", "b202"
  // and "b 202" give the same two bytes.
  std::string out;
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  // The bound i + 1 leaves out a lone last digit, so "0a 1" gives the single byte 0x0a; an empty
  // string gives no bytes.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    // std::stoi throws when a pair does not start with a number in base 16, so text that is not
    // hex must not reach this function. A pair such as "ff" gives 255, which the cast stores as
    // one byte.
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Inverse of Bytes for whole bytes: lowercase digits, one space between bytes and none at the
// ends. Failed comparisons therefore print readable hex instead of raw binary.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned because a signed char holding 0xb5 would be negative, and c >> 4
  // would then index before kDigits. As unsigned it gives 11 and 5, written as "b5".
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 0xf];
  }
  return out;
}

// |hex| written the way Hex writes it, single spaces between bytes.
std::string Golden(const std::string& hex) { return Hex(Bytes(hex)); }

// Hex writes digits, the letters a to f and spaces, so this text with its 'p' cannot equal a real
// serialisation.
constexpr char kParseFailed[] = "parse failed";

// Parses |hex| as a T and returns its serialisation, or kParseFailed.
template <typename T>
std::string RoundTrip(const std::string& hex) {
  // Each call starts from a new message, so nothing from an earlier row can leak into the output.
  T message;
  if (!message.ParseFromString(Bytes(hex))) return kParseFailed;
  return Hex(message.SerializeAsString());
}

// One row of the table. The message type is hidden behind a pointer to a RoundTrip instantiation,
// which lets rows for unrelated messages share one array. The output is hex in free spacing, or
// kParseFailed when the parse must be refused.
struct RoundTripCase {
  const char* what;
  std::string (*round_trip)(const std::string&);
  const char* input;
  const char* output;
};

// Each schema file: unknown numbers, out-of-range values of closed enums
// and repeated scalars sent packed, written back the way the log writes.
const RoundTripCase kRoundTrips[] = {
    {"log: fields 7 and 9 are kept after the known ones",
     RoundTrip<metrics::GlentUserMetricsExtension>,
     "38 05  09 01 00 00 00 00 00 00 00  4a 01 41",
     "09 01 00 00 00 00 00 00 00  38 05  4a 01 41"},
    {"log: a malformed field fails the whole parse",
     RoundTrip<metrics::GlentUserMetricsExtension>, "1a 05 08", kParseFailed},
    {"profile: channel 7 goes to the unknown fields",
     RoundTrip<metrics::SystemProfileProto>, "50 07  08 01", "08 01  50 07"},
    {"profile: switch hashes sent unpacked are written packed",
     RoundTrip<metrics::SystemProfileProto>,
     "b5 02 01 00 00 00  b5 02 02 00 00 00",
     "b2 02 08 01 00 00 00 02 00 00 00"},
    {"profile: other repeated scalars sent packed are written unpacked",
     RoundTrip<metrics::SystemProfileProto>, "92 01 02 05 06",
     "90 01 05 90 01 06"},
    {"profile: component kind 0 is outside 1..28",
     RoundTrip<metrics::SystemProfileProto>, "c2 01 02 08 00",
     "c2 01 02 08 00"},
    {"entries: a bucket keeps an unknown field 3",
     RoundTrip<metrics::HistogramEventProto>, "1a 04 18 07 10 06",
     "1a 04 10 06 18 07"},
    {"sampled profile: packed field 15 comes back unpacked",
     RoundTrip<metrics::SampledProfile>, "7a 02 01 02", "78 01 78 02"},
    {"sampled profile: kind 8 goes to the unknown fields",
     RoundTrip<metrics::SampledProfile>, "08 08  10 01", "10 01  08 08"},
    {"sampled profile: a map entry with value 11 is kept unknown",
     RoundTrip<metrics::SampledProfile>, "6a 04 08 01 10 0b  6a 04 08 02 10 01",
     "6a 04 08 02 10 01  6a 04 08 01 10 0b"},
    {"perf: a comm event keeps its field 3 after field 6",
     RoundTrip<metrics::PerfDataProto::CommEvent>, "1a 01 78  32 02 08 01",
     "32 02 08 01  1a 01 78"},
    {"perf: sample event field 11 sent packed is written unpacked",
     RoundTrip<metrics::PerfDataProto::SampleEvent>, "5a 02 03 04",
     "58 03 58 04"},
    {"perf: fork events 5 and 9 both survive",
     RoundTrip<metrics::PerfDataProto::PerfEvent>, "4a 02 08 02  2a 02 08 01",
     "2a 02 08 01  4a 02 08 02"},
    {"features: out-of-range element of a packed enum list",
     RoundTrip<metrics::ExtensionInstallProto>, "72 03 03 12 05",
     "70 03 70 05  70 12"},
    {"features: quadrel field 8 = 6 is unknown",
     RoundTrip<metrics::QuadrelEventProto>, "40 06", "40 06"},
    {"features: each element of field 22 after two tag bytes",
     RoundTrip<metrics::QuadrelEventProto>, "b2 01 02 01 02",
     "b0 01 01 b0 01 02"},
    {"reports: the later member of a oneof wins",
     RoundTrip<metrics::StructuredEventProto::Metric>,
     "11 01 00 00 00 00 00 00 00  18 05", "18 05"},
    {"reports: demographics value 4 goes to the unknown fields",
     RoundTrip<metrics::UserDemographicsProto>, "10 04  08 01", "08 01  10 04"},
    {"reports: leak report field 1 packed comes back unpacked",
     RoundTrip<metrics::MemoryLeakReportProto>, "0a 02 07 08", "08 07 08 08"},
};

// Known fields are written in order of their numbers and unknown ones after them. For "50 07 08
// 01", tag 0x50 is field 10 as a varint; 7 is not a channel, so it moves to the unknown fields and
// the result is "08 01 50 07".
TEST(MetricsLogProtosTest, RoundTrips) {
  for (const RoundTripCase& c : kRoundTrips) {
    // The string_view compares characters, where comparing the two pointers would test addresses.
    // The marker must bypass Golden, since std::stoi would throw on its first pair, "pa".
    const std::string expected = std::string_view(c.output) == kParseFailed
                                     ? kParseFailed
                                     : Golden(c.output);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's text
    // tells which one failed.
    EXPECT_EQ(c.round_trip(c.input), expected) << c.what;
  }
}

// A value outside a closed enum's range is kept as unknown bytes, not as
// the field's value: the round trips above would not tell.
TEST(MetricsLogProtosTest, OutOfRangeEnumValuesLeaveTheFieldUnset) {
  metrics::SystemProfileProto profile;
  // Tag c2 01 is 194, that is field 24 with a length; the two bytes inside set field 1 to 0. The
  // component itself is still added, and just its inner value becomes unknown.
  ASSERT_TRUE(profile.ParseFromString(Bytes("c2 01 02 08 00")));
  ASSERT_EQ(profile.glent_component_size(), 1);
  // Presence has to be asked for here, because the getter of an unset field returns the default
  // and would hide that the value was rejected.
  EXPECT_FALSE(profile.glent_component(0).has_enum_1());
  // ParseFromString clears the message first, so the component of the earlier parse is gone and
  // index 0 is the new one.
  ASSERT_TRUE(profile.ParseFromString(Bytes("c2 01 02 08 01")));
  EXPECT_EQ(profile.glent_component(0).enum_1(),
            metrics::SystemProfileProto::GlentComponent::ENUM_1_1);

  metrics::QuadrelEventProto event;
  // Tag 0x40 is field 8 as a varint. The value 6 lies just past the range, while the 5 parsed
  // below is accepted.
  ASSERT_TRUE(event.ParseFromString(Bytes("40 06")));
  EXPECT_FALSE(event.has_enum_8());
  ASSERT_TRUE(event.ParseFromString(Bytes("40 05")));
  EXPECT_EQ(event.enum_8(), metrics::QuadrelEventProto::ENUM_8_5);
}

TEST(MetricsLogProtosTest, LogGoldenBytes) {
  metrics::GlentUserMetricsExtension log;
  EXPECT_EQ(log.SerializeAsString(), "");
  EXPECT_EQ(log.GetTypeName(), "metrics.GlentUserMetricsExtension");

  // Tag 09 is field 1 as a fixed 64-bit value, so even a small id takes eight bytes, lowest byte
  // first.
  log.set_client_id(1);
  EXPECT_EQ(Hex(log.SerializeAsString()), Golden("09 01 00 00 00 00 00 00 00"));
  // Without the Clear the client id would still be set and its nine bytes would come before the
  // session id.
  log.Clear();
  // A varint carries seven bits per byte, so the 64 set bits of -1 need ten bytes: nine ff and a
  // last 01.
  log.set_session_id(-1);
  EXPECT_EQ(Hex(log.SerializeAsString()),
            Golden("10 ff ff ff ff ff ff ff ff ff 01"));

  // A member set to an empty message is still written.
  log.Clear();
  // Calling the mutable accessor is enough to mark the member as present. The result is tag ba 01,
  // which is 186 or field 23 with a length, followed by length 0.
  log.mutable_structured_data();
  EXPECT_EQ(Hex(log.SerializeAsString()), Golden("ba 01 00"));

  // The device part travels as field 12.
  log.Clear();
  // Tag 62 is 98, or 12 * 8 + 2. Its five bytes are tag 25, field 4 as fixed 32 bits, and the
  // value 1 in little-endian order.
  log.mutable_quillo_logs()->set_virtual_track_hash(1);
  EXPECT_EQ(Hex(log.SerializeAsString()), Golden("62 05 25 01 00 00 00"));
}

TEST(MetricsLogProtosTest, ProfileGoldenBytes) {
  metrics::SystemProfileProto profile;
  // The full name of a nested message joins the package and each enclosing message with dots.
  EXPECT_EQ(metrics::SystemProfileProto::Hardware::CPU().GetTypeName(),
            "metrics.SystemProfileProto.Hardware.CPU");
  profile.set_channel(metrics::SystemProfileProto::CHANNEL_STABLE);
  profile.add_switch_hashes(0x01020304);
  // The top bit is set to show that the hash is written as four plain bytes, d0 c0 b0 a0, with no
  // sign extension.
  profile.add_switch_hashes(0xA0B0C0D0);
  // Stability is set last yet comes out first, because the writer follows field numbers: 8, then
  // 10 for the channel, then 38. Inside it, tag 80 01 is field 16.
  profile.mutable_stability()->set_crash_count(2);
  EXPECT_EQ(Hex(profile.SerializeAsString()),
            Golden("42 03 80 01 02  50 04  b2 02 08 04 03 02 01 d0 c0 b0 a0"));

  // No entries, no field 38 at all.
  profile.clear_switch_hashes();
  EXPECT_EQ(Hex(profile.SerializeAsString()), Golden("42 03 80 01 02  50 04"));

  // The component kind defaults to 1 and is written once set, even to 1.
  metrics::SystemProfileProto::GlentComponent component;
  EXPECT_EQ(component.enum_1(), 1);
  EXPECT_EQ(component.SerializeAsString(), "");
  // Setting the default value still marks the field as present, which is what turns the empty
  // output into two bytes.
  component.set_enum_1(metrics::SystemProfileProto::GlentComponent::ENUM_1_1);
  EXPECT_EQ(Hex(component.SerializeAsString()), Golden("08 01"));
}

TEST(MetricsLogProtosTest, EntriesGoldenBytes) {
  metrics::HistogramEventProto::Bucket bucket;
  EXPECT_EQ(bucket.count(), 1);
  bucket.set_max(6);
  EXPECT_EQ(Hex(bucket.SerializeAsString()), Golden("10 06"));
  // The count was already readable as 1 but absent from the bytes; this explicit set adds "20 01"
  // for field 4.
  bucket.set_count(1);
  EXPECT_EQ(Hex(bucket.SerializeAsString()), Golden("10 06 20 01"));

  metrics::UserActionEventProto action;
  // Eight different bytes make the byte order visible: the digest ends in 08, and 08 is written
  // first.
  action.set_name_digest(0x0102030405060708);
  action.set_action_time(-1);
  EXPECT_EQ(
      Hex(action.SerializeAsString()),
      Golden("09 08 07 06 05 04 03 02 01  10 ff ff ff ff ff ff ff ff ff 01"));

  metrics::ReportingInfo info;
  info.set_tries(1);
  // 200 is 1 * 128 + 72, so the varint is c8 01: 72 with the continuation bit, then 1.
  info.set_http_status(200);
  // Negative error codes are sign-extended to 64 bits, so -2 takes ten bytes, starting with fe.
  info.set_net_error_code(-2);
  info.set_over_https(true);
  EXPECT_EQ(Hex(info.SerializeAsString()),
            Golden("08 01 10 c8 01 18 fe ff ff ff ff ff ff ff ff 01 20 01"));
}

TEST(MetricsLogProtosTest, NonZeroDefaultsAndZigzag) {
  metrics::CallStackProfile::StackSample sample;
  EXPECT_EQ(sample.value_7(), 1);
  EXPECT_EQ(sample.SerializeAsString(), "");
  sample.set_value_7(1);
  EXPECT_EQ(Hex(sample.SerializeAsString()), Golden("38 01"));
  // Clear puts the field back to its declared default of 1, not to zero.
  sample.Clear();
  EXPECT_EQ(sample.value_7(), 1);

  metrics::TranslateEventProto translate;
  EXPECT_EQ(translate.enum_9(), 2);
  EXPECT_EQ(translate.SerializeAsString(), "");
  // This sets the default itself, 2, so the two bytes come from presence and not from a changed
  // value.
  translate.set_enum_9(metrics::TranslateEventProto::ENUM_9_2);
  EXPECT_EQ(Hex(translate.SerializeAsString()), Golden("48 02"));

  // A negative int32 takes ten bytes, a negative sint64 one.
  metrics::SampledProfile profile;
  profile.set_value_7(-1);
  // One tag byte and ten value bytes make 11.
  EXPECT_EQ(profile.SerializeAsString().size(), 11u);
  metrics::CallStackProfile::MetadataItem item;
  // Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so -1 is stored as 1 and fits in one byte.
  item.set_value_2(-1);
  EXPECT_EQ(Hex(item.SerializeAsString()), Golden("10 01"));

  EXPECT_EQ(metrics::PerfDataProto().SerializeAsString(), "");
  EXPECT_EQ(metrics::StructuredDataProto().SerializeAsString(), "");
}

}  // namespace
