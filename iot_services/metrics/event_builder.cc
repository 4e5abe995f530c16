/*
 * Fills one QuilloEventProto field by field, turning names, app ids, session ids and versions into
 * hashes while text and numbers go in as given. The constructor allocates and timestamps the
 * event, the setters reach it through event(), and Release moves it out, after which any setter
 * call fails a CHECK. Several setters share a field, so call order matters: the app id setters
 * overwrite one another, and the connection id is built up by SetConnectionIds,
 * SetSenderIpFragment and SetSenderFlag. The inert builder's two out-of-line methods return an
 * empty name and no event.
 */
#include "iot_services/metrics/event_builder.h"

#include <limits>

#include "base/check.h"
#include "base/logging.h"
#include "net/base/ip_address.h"
#include "service_base/metrics_hashes.h"

namespace ondrel {

namespace {

// Milliseconds of a monotonic time point; the two extreme values stay
// extreme instead of shrinking by a factor of 1000.
int64_t ToMilliseconds(base::TimeTicks time) {
  const int64_t us = time.ToInternalValue();
  // Divided by 1000, the maximum would become 9223372036854775 and pass for an ordinary time.
  if (us == std::numeric_limits<int64_t>::max() ||
      us == std::numeric_limits<int64_t>::min()) {
    return us;
  }
  // Integer division drops the remainder: 1999 microseconds give 1 millisecond.
  return us / 1000;
}

// The literal is unsigned because bit 31 is the sign bit of a 32-bit int. The bit lies in the half
// of the connection id that SetSenderIpFragment preserves.
constexpr uint32_t kSenderFlagBit = 1u << 31;

}  // namespace

IotEventBuilder::IotEventBuilder()
    : event_(std::make_unique<QuilloEventProto>()) {
  event_->set_time_ms(ToMilliseconds(base::TimeTicks::Now()));
}

IotEventBuilder::~IotEventBuilder() = default;

QuilloEventProto* IotEventBuilder::event() {
  CHECK(event_) << "event builder used after Release";
  return event_.get();
}

std::string IotEventBuilder::GetName() const { return name_; }

// Only the digest enters the event; the readable name stays in the builder for GetName, which
// therefore still works after Release.
IotEventBuilder& IotEventBuilder::SetName(const std::string& name) {
  name_ = name;
  const uint64_t hash = HashMetricName(name);
  event()->set_name_digest(hash);
  VLOG(2) << "Hash metric " << name << " = " << std::hex << hash;
  return *this;
}

IotEventBuilder& IotEventBuilder::SetTime(base::TimeTicks time) {
  event()->set_time_ms(ToMilliseconds(time));
  return *this;
}

IotEventBuilder& IotEventBuilder::SetText17(const std::string& text) {
  event()->set_text_17(text);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetAppId(const std::string& app_id) {
  event()->set_app_id(HashAppId32(app_id));
  return *this;
}

IotEventBuilder& IotEventBuilder::SetSecondAppId(const std::string& app_id) {
  event()->set_second_app_id(HashAppId32(app_id));
  return *this;
}

IotEventBuilder& IotEventBuilder::SetSessionId(const std::string& session_id) {
  event()->set_session_id(HashGuid64(session_id));
  return *this;
}

IotEventBuilder& IotEventBuilder::SetSdkVersion(const std::string& version) {
  event()->set_sdk_version(static_cast<uint64_t>(HashSdkVersion(version)));
  return *this;
}

IotEventBuilder& IotEventBuilder::SetSecondSdkVersion(
    const std::string& version) {
  event()->set_second_sdk_version(
      static_cast<uint64_t>(HashSdkVersion(version)));
  return *this;
}

// Overwrites the whole connection id, including the low 16 bits and bit 31, so call it before
// SetSenderIpFragment and SetSenderFlag or their work is lost. The two arguments use different
// conversions, so the same string may give different values in the two fields.
IotEventBuilder& IotEventBuilder::SetConnectionIds(const std::string& first,
                                                   const std::string& second) {
  event()->set_connection_id(ParseOrHashToUint32(first));
  event()->set_second_connection_id(HashToUint32(second));
  return *this;
}

IotEventBuilder& IotEventBuilder::SetNameHash10(const std::string& text) {
  event()->set_name_hash_10(HashMetricName(text));
  return *this;
}

IotEventBuilder& IotEventBuilder::SetValue(int64_t value) {
  event()->set_value(value);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetText11(const std::string& text) {
  event()->set_text_11(text);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetValue12(uint32_t value) {
  event()->set_value_12(value);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetText13(const std::string& text) {
  event()->set_text_13(text);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetText16(const std::string& text) {
  event()->set_text_16(text);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetValue18(int64_t value) {
  event()->set_value_18(value);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetText21(const std::string& text) {
  event()->set_text_21(text);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetText28(const std::string& text) {
  event()->set_text_28(text);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetText20(const std::string& text) {
  event()->set_text_20(text);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetAuditReport(const std::string& report) {
  event()->set_audit_report(report);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetValue24(uint64_t value) {
  event()->set_value_24(value);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetText25(const std::string& text) {
  event()->set_text_25(text);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetAppIdAlt(const std::string& app_id) {
  return SetAppId(app_id);
}

// An id shorter than 8 characters is hashed whole. The result lands in the same field as SetAppId,
// so the later call wins.
IotEventBuilder& IotEventBuilder::SetAppIdPrefix(const std::string& app_id) {
  return SetAppId(app_id.substr(0, 8));
}

IotEventBuilder& IotEventBuilder::SetSenderIpFragment(
    const net::IPAddress& sender) {
  uint32_t fragment = 0;
  // This test also guards the indexing below: an address of either kind has 4 or 16 bytes, while
  // an empty one would make n - 2 wrap around.
  if (sender.IsIPv4() || sender.IsIPv6()) {
    const auto& bytes = sender.bytes();
    const size_t n = bytes.size();
    fragment = static_cast<uint32_t>(bytes[n - 2]) << 8 | bytes[n - 1];
  } else {
    VLOG(1) << "Sender IP is not IPv4 or IPv6; zeroing out sender fragment.";
  }
  // Clearing the low half first makes a repeated call replace the old fragment instead of mixing
  // with it: 0xABCD1234 with fragment 0x0114 becomes 0xABCD0114.
  event()->set_connection_id((event()->connection_id() & 0xFFFF0000u) |
                             fragment);
  return *this;
}

// Touches one bit in either direction: 0x00000114 becomes 0x80000114 when set, and clearing
// restores it.
IotEventBuilder& IotEventBuilder::SetSenderFlag(bool flag) {
  const uint32_t id = event()->connection_id();
  event()->set_connection_id(flag ? (id | kSenderFlagBit)
                                  : (id & ~kSenderFlagBit));
  return *this;
}

// Replaces values from an earlier call; an empty vector leaves the list empty.
IotEventBuilder& IotEventBuilder::SetFloatValues(
    const std::vector<float>& values) {
  event()->mutable_float_values()->Assign(values.begin(), values.end());
  return *this;
}

// Appends without looking for duplicates, so adding the same name twice yields two items.
IotEventBuilder& IotEventBuilder::AddMetadata(const std::string& name,
                                              int64_t value) {
  auto* item = event()->add_metadata();
  item->set_name_digest(HashMetricName(name));
  item->set_value(value);
  return *this;
}

IotEventBuilder& IotEventBuilder::SetEnum26(int32_t value) {
  if (QuilloEventProto::Enum26_IsValid(value))
    event()->set_enum_26(static_cast<QuilloEventProto::Enum26>(value));
  return *this;
}

// Scalars set in the other event, such as its time or connection id, overwrite those here, and
// repeated fields are appended. The builder's own name_ is not updated, so GetName can differ from
// a merged name digest.
IotEventBuilder& IotEventBuilder::MergeFrom(const QuilloEventProto* other) {
  if (other)
    event()->MergeFrom(*other);
  return *this;
}

// The move leaves event_ null, which is the state that both this CHECK and the one in event() test
// for.
std::unique_ptr<QuilloEventProto> IotEventBuilder::Release() {
  CHECK(event_) << "event builder released twice";
  return std::move(event_);
}

std::unique_ptr<EventBuilder> CreateIotEventBuilder(const std::string& name) {
  auto builder = std::make_unique<IotEventBuilder>();
  builder->SetName(name);
  return builder;
}

std::string InertEventBuilder::GetName() const { return std::string(); }

std::unique_ptr<QuilloEventProto> InertEventBuilder::Release() {
  return nullptr;
}

}  // namespace ondrel
