// Event builders: the only way components fill a device event. A recorder
// hands out a builder (CreateEventBuilder), the component calls setters,
// and the recorder takes the finished event back out with Release.

#ifndef IOT_SERVICES_METRICS_EVENT_BUILDER_H_
#define IOT_SERVICES_METRICS_EVENT_BUILDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "protos/quillo_logs.pb.h"

namespace net {
// A forward declaration is enough because the header uses the address only by reference; code that
// reads its bytes needs the full include.
class IPAddress;
}

namespace ondrel {

using QuilloEventProto = ::metrics::QuilloLogsProto::QuilloEventProto;

// Interface shared by the recording builder and the inert one, so a component can run the same
// chain of setters whichever it was given. Only the result of Release tells them apart for
// certain: an event from the first, null from the second.
class EventBuilder {
 public:
  // Virtual because builders are handed out as unique_ptr<EventBuilder> and destroyed through that
  // base pointer.
  virtual ~EventBuilder() = default;

  virtual std::string GetName() const = 0;
  // Every setter returns the builder, so calls chain.
  virtual EventBuilder& SetName(const std::string& name) = 0;
  // Replaces the time stamped at construction. The recording builder stores whole milliseconds,
  // except that the smallest and largest time points pass through unchanged.
  virtual EventBuilder& SetTime(base::TimeTicks time) = 0;
  // Like the other text setters, this stores the string itself, not a hash, so whatever is passed
  // here is readable in the event.
  virtual EventBuilder& SetText17(const std::string& text) = 0;
  // Stored as a 32-bit hash. SetAppIdAlt and SetAppIdPrefix write the same field, so only the last
  // of the three calls counts; SetSecondAppId has a field of its own.
  virtual EventBuilder& SetAppId(const std::string& app_id) = 0;
  virtual EventBuilder& SetSecondAppId(const std::string& app_id) = 0;
  virtual EventBuilder& SetSessionId(const std::string& session_id) = 0;
  virtual EventBuilder& SetSdkVersion(const std::string& version) = 0;
  virtual EventBuilder& SetSecondSdkVersion(const std::string& version) = 0;
  // Sets both connection ids in full. Call it before SetSenderIpFragment and SetSenderFlag, which
  // modify parts of the first id.
  virtual EventBuilder& SetConnectionIds(const std::string& first,
                                         const std::string& second) = 0;
  // Uses the same hash as SetName but a separate field, and leaves GetName unchanged.
  virtual EventBuilder& SetNameHash10(const std::string& text) = 0;
  virtual EventBuilder& SetValue(int64_t value) = 0;
  virtual EventBuilder& SetText11(const std::string& text) = 0;
  // Unsigned 32-bit: a negative argument wraps on conversion, so -1 would be stored as 4294967295.
  // SetValue and SetValue18 take signed 64-bit numbers.
  virtual EventBuilder& SetValue12(uint32_t value) = 0;
  virtual EventBuilder& SetText13(const std::string& text) = 0;
  virtual EventBuilder& SetText16(const std::string& text) = 0;
  virtual EventBuilder& SetValue18(int64_t value) = 0;
  virtual EventBuilder& SetText21(const std::string& text) = 0;
  virtual EventBuilder& SetText28(const std::string& text) = 0;
  virtual EventBuilder& SetText20(const std::string& text) = 0;
  // The report goes in verbatim, and a second call replaces the first report.
  virtual EventBuilder& SetAuditReport(const std::string& report) = 0;
  virtual EventBuilder& SetValue24(uint64_t value) = 0;
  virtual EventBuilder& SetText25(const std::string& text) = 0;
  // Same effect as SetAppId in the recording builder: the whole id is hashed into the same field.
  virtual EventBuilder& SetAppIdAlt(const std::string& app_id) = 0;
  // Hashes only the first 8 characters of |app_id|.
  virtual EventBuilder& SetAppIdPrefix(const std::string& app_id) = 0;
  // The last two bytes of an IPv4 or IPv6 address go into the low 16 bits
  // of the connection id; any other address puts 0 there.
  virtual EventBuilder& SetSenderIpFragment(const net::IPAddress& sender) = 0;
  // Bit 31 of the connection id.
  virtual EventBuilder& SetSenderFlag(bool flag) = 0;
  // Replaces the whole list, whereas AddMetadata below adds to what is there.
  virtual EventBuilder& SetFloatValues(const std::vector<float>& values) = 0;
  virtual EventBuilder& AddMetadata(const std::string& name,
                                    int64_t value) = 0;
  // Values outside 0..4 are ignored.
  virtual EventBuilder& SetEnum26(int32_t value) = 0;
  // Protobuf merge rules; null merges nothing.
  virtual EventBuilder& MergeFrom(const QuilloEventProto* event) = 0;
  // The held event; the builder holds none afterwards and is only
  // destroyed.
  virtual std::unique_ptr<QuilloEventProto> Release() = 0;
};

// The real builder. Construction stamps the event with the monotonic time.
class IotEventBuilder : public EventBuilder {
 public:
  // Allocates the event at once, so setters can be called straight away and an event released
  // without SetTime carries its construction time.
  IotEventBuilder();
  // One builder owns one event. Deleting the copy operations also keeps the compiler from
  // generating moves, so builders are passed around by unique_ptr.
  IotEventBuilder(const IotEventBuilder&) = delete;
  IotEventBuilder& operator=(const IotEventBuilder&) = delete;
  ~IotEventBuilder() override;

  std::string GetName() const override;
  // The overrides narrow the return type to IotEventBuilder&, so a chain started on the concrete
  // class keeps that type; through the base interface it yields EventBuilder&.
  IotEventBuilder& SetName(const std::string& name) override;
  IotEventBuilder& SetTime(base::TimeTicks time) override;
  IotEventBuilder& SetText17(const std::string& text) override;
  IotEventBuilder& SetAppId(const std::string& app_id) override;
  IotEventBuilder& SetSecondAppId(const std::string& app_id) override;
  IotEventBuilder& SetSessionId(const std::string& session_id) override;
  IotEventBuilder& SetSdkVersion(const std::string& version) override;
  IotEventBuilder& SetSecondSdkVersion(const std::string& version) override;
  IotEventBuilder& SetConnectionIds(const std::string& first,
                                    const std::string& second) override;
  IotEventBuilder& SetNameHash10(const std::string& text) override;
  IotEventBuilder& SetValue(int64_t value) override;
  IotEventBuilder& SetText11(const std::string& text) override;
  IotEventBuilder& SetValue12(uint32_t value) override;
  IotEventBuilder& SetText13(const std::string& text) override;
  IotEventBuilder& SetText16(const std::string& text) override;
  IotEventBuilder& SetValue18(int64_t value) override;
  IotEventBuilder& SetText21(const std::string& text) override;
  IotEventBuilder& SetText28(const std::string& text) override;
  IotEventBuilder& SetText20(const std::string& text) override;
  IotEventBuilder& SetAuditReport(const std::string& report) override;
  IotEventBuilder& SetValue24(uint64_t value) override;
  IotEventBuilder& SetText25(const std::string& text) override;
  IotEventBuilder& SetAppIdAlt(const std::string& app_id) override;
  IotEventBuilder& SetAppIdPrefix(const std::string& app_id) override;
  // Changes just the low half of the connection id, so it can be combined with SetSenderFlag in
  // either order.
  IotEventBuilder& SetSenderIpFragment(const net::IPAddress& sender) override;
  IotEventBuilder& SetSenderFlag(bool flag) override;
  IotEventBuilder& SetFloatValues(const std::vector<float>& values) override;
  IotEventBuilder& AddMetadata(const std::string& name,
                               int64_t value) override;
  IotEventBuilder& SetEnum26(int32_t value) override;
  IotEventBuilder& MergeFrom(const QuilloEventProto* event) override;
  std::unique_ptr<QuilloEventProto> Release() override;

 private:
  // Checks that Release has not run yet.
  QuilloEventProto* event();

  // The plain name from the last SetName, kept because the event holds only its hash. Empty until
  // SetName is called.
  std::string name_;
  // Non-null from construction until Release, which passes ownership to the caller. Methods reach
  // it through event() so that use after Release stops at a CHECK instead of dereferencing null.
  std::unique_ptr<QuilloEventProto> event_;
};

// A new IotEventBuilder with |name| set: what recorders hand out.
std::unique_ptr<EventBuilder> CreateIotEventBuilder(const std::string& name);

// The builder handed out when there is no recorder: records nothing.
class InertEventBuilder : public EventBuilder {
 public:
  // Empty even after SetName, since the inert builder has no fields to keep a name in.
  std::string GetName() const override;
  // Each setter here drops its arguments and returns the builder itself, so callers can chain
  // without asking whether a recorder exists. The arguments are still evaluated at the call site,
  // so costly ones are not saved. A new setter in EventBuilder needs an override here too, or this
  // class becomes abstract.
  InertEventBuilder& SetName(const std::string&) override { return *this; }
  InertEventBuilder& SetTime(base::TimeTicks) override { return *this; }
  InertEventBuilder& SetText17(const std::string&) override { return *this; }
  InertEventBuilder& SetAppId(const std::string&) override { return *this; }
  InertEventBuilder& SetSecondAppId(const std::string&) override {
    return *this;
  }
  InertEventBuilder& SetSessionId(const std::string&) override {
    return *this;
  }
  InertEventBuilder& SetSdkVersion(const std::string&) override {
    return *this;
  }
  InertEventBuilder& SetSecondSdkVersion(const std::string&) override {
    return *this;
  }
  InertEventBuilder& SetConnectionIds(const std::string&,
                                      const std::string&) override {
    return *this;
  }
  InertEventBuilder& SetNameHash10(const std::string&) override {
    return *this;
  }
  InertEventBuilder& SetValue(int64_t) override { return *this; }
  InertEventBuilder& SetText11(const std::string&) override { return *this; }
  InertEventBuilder& SetValue12(uint32_t) override { return *this; }
  InertEventBuilder& SetText13(const std::string&) override { return *this; }
  InertEventBuilder& SetText16(const std::string&) override { return *this; }
  InertEventBuilder& SetValue18(int64_t) override { return *this; }
  InertEventBuilder& SetText21(const std::string&) override { return *this; }
  InertEventBuilder& SetText28(const std::string&) override { return *this; }
  InertEventBuilder& SetText20(const std::string&) override { return *this; }
  InertEventBuilder& SetAuditReport(const std::string&) override {
    return *this;
  }
  InertEventBuilder& SetValue24(uint64_t) override { return *this; }
  InertEventBuilder& SetText25(const std::string&) override { return *this; }
  InertEventBuilder& SetAppIdAlt(const std::string&) override {
    return *this;
  }
  InertEventBuilder& SetAppIdPrefix(const std::string&) override {
    return *this;
  }
  // The address is never read, so unlike in the recording builder its kind makes no difference and
  // nothing is logged.
  InertEventBuilder& SetSenderIpFragment(const net::IPAddress&) override {
    return *this;
  }
  InertEventBuilder& SetSenderFlag(bool) override { return *this; }
  InertEventBuilder& SetFloatValues(const std::vector<float>&) override {
    return *this;
  }
  InertEventBuilder& AddMetadata(const std::string&, int64_t) override {
    return *this;
  }
  InertEventBuilder& SetEnum26(int32_t) override { return *this; }
  // The pointer is ignored, null or not, and ownership stays with the caller.
  InertEventBuilder& MergeFrom(const QuilloEventProto*) override {
    return *this;
  }
  // Returns null every time, and may be called repeatedly, whereas a second Release on
  // IotEventBuilder fails a CHECK. Code that takes events from an EventBuilder must therefore test
  // for null before using the result.
  std::unique_ptr<QuilloEventProto> Release() override;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_METRICS_EVENT_BUILDER_H_
