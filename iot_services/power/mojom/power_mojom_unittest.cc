// The power service's wire contract: the bytes its clients on other
// processes rely on, and the messages the bindings must refuse.

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/values.h"
#include "iot_services/power/mojom/power.mojom.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "mojo/test/message_capture.h"

namespace ondrel::iot::power::mojom {
namespace {

using mojo::Message;
using mojo::test::Bytes;
using mojo::test::CapturingResponder;
using mojo::test::CapturingSender;
using mojo::test::MessageFromBytes;
using mojo::test::OneWayBytes;
using mojo::test::Put32;

// The message's bytes after its header: the params struct.
std::vector<uint8_t> Params(const Message& message) {
  // The header's length must come from the message: it is 24 bytes for a one-way message and 32
  // for one that carries a request id.
  return std::vector<uint8_t>(message.bytes().begin() + message.header_size(),
                              message.bytes().end());
}

// Copies four bytes out in host order, so |offset| need not be aligned. The caller must keep
// offset + 4 within |bytes|.
uint32_t Get32(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value;
  memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// Where the relative pointer at |field| points.
size_t Follow(const std::vector<uint8_t>& bytes, size_t field) {
  // The stored distance counts from the pointer field itself, not from the start of the struct: a
  // field at 40 that holds 8 leads to 48. A null pointer, stored as 0, would lead back to the
  // field, so callers follow pointers they know to be set.
  uint64_t relative;
  memcpy(&relative, bytes.data() + field, 8);
  return field + relative;
}

// Replies with fixed values.
class FixedPowerService : public PowerService {
 public:
  void AddPowerModeObserver(mojo::PendingRemote<PowerModeObserver>) override {}
  void AddBatteryTemperatureObserver(
      mojo::PendingRemote<BatteryTemperatureObserver>) override {}
  void AddShortCircuitTemperatureObserver(
      mojo::PendingRemote<ShortCircuitTemperatureObserver>) override {}
  void GetPowerMode(GetPowerModeCallback callback) override {
    // These are the values 5 and 3 that RepliesGoldenBytes looks for.
    std::move(callback).Run(PowerMode::kPowerModeHotShutdown,
                            ModeReason::kModeReasonShortCircuit);
  }
  void GetThermalSensorValues(
      GetThermalSensorValuesCallback callback) override {
    std::move(callback).Run(thermal_values);
  }
  void GetMitigatorConfig(const std::string& name,
                          GetMitigatorConfigCallback callback) override {
    // An unset member is passed on as an empty optional. A set one is cloned, since base::Value
    // cannot be copied and the member has to survive for later calls.
    std::optional<base::Value> reply;
    if (mitigator_config)
      reply = mitigator_config->Clone();
    std::move(callback).Run(std::move(reply));
  }
  void IsApproachingShutdown(IsApproachingShutdownCallback callback) override {
    std::move(callback).Run(true);
  }

  // Tests fill these members before the exchange that should report them. The map is sorted by
  // key, which fixes the order in which its entries are walked.
  std::map<std::string, float> thermal_values;
  std::optional<base::Value> mitigator_config;
};

// Sends one request through the proxy and dispatches it to the service:
// returns the request and its response.
struct Exchange {
  Message request;
  Message response;
};

// Runs one method through both halves of the bindings: the proxy encodes the request into
// |sender|, Dispatch_ decodes it and calls |service|, and the reply is caught by the
// CapturingResponder. |call| must make exactly one call, to a method that has a reply. The
// callback it hands to the proxy is not run, as the reply goes back to the test and not to the
// proxy.
template <typename Call>
Exchange Exchanged(FixedPowerService* service, Call call) {
  CapturingSender sender;
  PowerServiceProxy proxy(&sender);
  call(proxy);
  // The checks here are EXPECTs because gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  EXPECT_EQ(sender.sent.size(), 1u);
  Exchange result{std::move(sender.sent[0]), Message()};
  const char* error = nullptr;
  EXPECT_TRUE(PowerService::ValidateRequest_(result.request, &error)) << error;
  std::vector<Message> responses;
  // Dispatch_ takes a mutable message, so it gets a copy and the caller keeps the request as it
  // was sent. The copy is made from bytes alone, which suits requests that carry no pipe.
  Message request_copy = MessageFromBytes(result.request.bytes());
  EXPECT_TRUE(PowerService::Dispatch_(
      service, &request_copy,
      std::make_unique<CapturingResponder>(&responses)));
  EXPECT_EQ(responses.size(), 1u);
  // With no reply, |response| stays a default Message and the count above has already failed the
  // test.
  if (!responses.empty()) {
    EXPECT_TRUE(PowerService::ValidateResponse_(responses[0], &error))
        << error;
    result.response = std::move(responses[0]);
  }
  return result;
}

// One column of numbers serves both enums. PowerMode ends at 6 and ModeReason at 3, so from 4 on
// the reason column shows the fallback text while the modes still have names; 9 and -1 lie outside
// both.
TEST(PowerMojomTest, EnumeratorsPrintByName) {
  const struct {
    int value;
    const char* mode;
    const char* reason;
  } cases[] = {
      {0, "kPowerModeUndefined", "kModeReasonUndefined"},
      {1, "kPowerModeNormal", "kModeReasonThermal"},
      {2, "kPowerModeMildThrottle", "kModeReasonBattery"},
      {3, "kPowerModeExtremeThrottle", "kModeReasonShortCircuit"},
      {4, "kPowerModeEmergencyThrottle", "Unknown ModeReason value: 4"},
      {5, "kPowerModeHotShutdown", "Unknown ModeReason value: 5"},
      {6, "kPowerModeColdShutdown", "Unknown ModeReason value: 6"},
      {9, "Unknown PowerMode value: 9", "Unknown ModeReason value: 9"},
      {-1, "Unknown PowerMode value: -1", "Unknown ModeReason value: -1"},
  };
  for (const auto& c : cases) {
    std::ostringstream mode, reason;
    mode << static_cast<PowerMode>(c.value);
    reason << static_cast<ModeReason>(c.value);
    EXPECT_EQ(mode.str(), c.mode);
    EXPECT_EQ(reason.str(), c.reason);
  }
}

TEST(PowerMojomTest, ObserverMessagesGoldenBytes) {
  // The three proxies share one sender, so |sent| holds their messages in call order: two from the
  // mode observer, then one from each temperature observer.
  CapturingSender sender;
  PowerModeObserverProxy mode_observer(&sender);
  mode_observer.OnModeChanged(PowerMode::kPowerModeMildThrottle,
                              ModeReason::kModeReasonThermal);
  mode_observer.OnApproachingShutdownChanged(true);
  BatteryTemperatureObserverProxy battery_observer(&sender);
  battery_observer.OnTemperatureChanged(41.5f);
  ShortCircuitTemperatureObserverProxy pogo_observer(&sender);
  pogo_observer.OnTemperatureChanged(-2.0f);
  ASSERT_EQ(sender.sent.size(), 4u);

  EXPECT_EQ(sender.sent[0].bytes(),
            Bytes({24, 0, 0, 0, 0, 0, 0, 0,   // header v0
                   0, 0, 0, 0, 0, 0, 0, 0,    // interface 0, method 0
                   0, 0, 0, 0, 0, 0, 0, 0,    // one-way
                   16, 0, 0, 0, 0, 0, 0, 0,   // params
                   2, 0, 0, 0, 1, 0, 0, 0})); // mode, reason
  EXPECT_EQ(sender.sent[1].name(), 1u);
  EXPECT_EQ(Params(sender.sent[1]),
            Bytes({16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  // 41.5f is 0x42260000, stored low byte first, and four bytes of padding bring the struct to a
  // multiple of 8.
  EXPECT_EQ(Params(sender.sent[2]),
            Bytes({16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x26, 0x42, 0, 0, 0, 0}));
  // -2.0f is 0xC0000000: just the top byte is set, and it comes last.
  EXPECT_EQ(Params(sender.sent[3]),
            Bytes({16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0}));
  for (const Message& m : sender.sent)
    EXPECT_EQ(m.flags(), 0u);
}

TEST(PowerMojomTest, ServiceRequestsGoldenBytes) {
  CapturingSender sender;
  PowerServiceProxy proxy(&sender);
  mojo::MessagePipe pipe;
  // The remote takes one end of the pipe; |pipe| holds the other until the test ends.
  proxy.AddShortCircuitTemperatureObserver(
      mojo::PendingRemote<ShortCircuitTemperatureObserver>(
          std::move(pipe.handle0), 0));
  proxy.GetMitigatorConfig("cpu", base::BindOnce(
                                      [](std::optional<base::Value>) {}));
  proxy.IsApproachingShutdown(base::BindOnce([](bool) {}));
  ASSERT_EQ(sender.sent.size(), 3u);

  // A pipe end: handle index 0, version 0; the pipe travels beside.
  EXPECT_EQ(sender.sent[0].name(), 2u);
  // Adding an observer has no reply, hence no flags and no request id, unlike the two calls after
  // it.
  EXPECT_EQ(sender.sent[0].flags(), 0u);
  EXPECT_EQ(Params(sender.sent[0]),
            Bytes({16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sender.sent[0].handles().size(), 1u);

  // The string's header gives its size as 8 + 3 = 11 bytes and its length as 3; zeros then fill it
  // to 16. The name pointer is at byte 40 of the message and holds 8, so the string starts at 48.
  EXPECT_EQ(sender.sent[1].bytes(),
            Bytes({32, 0, 0, 0, 1, 0, 0, 0,   // header v1
                   0, 0, 0, 0, 5, 0, 0, 0,    // interface 0, method 5
                   1, 0, 0, 0, 0, 0, 0, 0,    // expects response
                   0, 0, 0, 0, 0, 0, 0, 0,    // request id
                   16, 0, 0, 0, 0, 0, 0, 0,   // params
                   8, 0, 0, 0, 0, 0, 0, 0,    // -> name
                   11, 0, 0, 0, 3, 0, 0, 0,   // string of 3
                   'c', 'p', 'u', 0, 0, 0, 0, 0}));
  EXPECT_EQ(sender.sent[2].name(), 6u);
  EXPECT_EQ(sender.sent[2].flags(), Message::kFlagExpectsResponse);
  // A method without arguments still sends a params struct, which is its 8-byte header alone.
  EXPECT_EQ(Params(sender.sent[2]), Bytes({8, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PowerMojomTest, RepliesGoldenBytes) {
  FixedPowerService service;
  Exchange mode = Exchanged(&service, [](PowerServiceProxy& proxy) {
    proxy.GetPowerMode(base::BindOnce([](PowerMode, ModeReason) {}));
  });
  EXPECT_EQ(mode.response.name(), 3u);
  // A reply repeats the ordinal of its request and is told apart by this flag.
  EXPECT_EQ(mode.response.flags(), Message::kFlagIsResponse);
  EXPECT_EQ(Params(mode.response),
            Bytes({16, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0}));

  Exchange approaching = Exchanged(&service, [](PowerServiceProxy& proxy) {
    proxy.IsApproachingShutdown(base::BindOnce([](bool) {}));
  });
  EXPECT_EQ(Params(approaching.response),
            Bytes({16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

  service.thermal_values = {{"pogo", 41.5f}};
  Exchange thermal = Exchanged(&service, [](PowerServiceProxy& proxy) {
    proxy.GetThermalSensorValues(
        base::BindOnce([](const std::map<std::string, float>&) {}));
  });
  // Offsets from the start of the params: the pointer at 8 leads to the map struct at 16. Its keys
  // pointer at 24 holds 16 and leads to 40, its values pointer at 32 holds 40 and leads to 72.
  // Keys and values are two arrays matched by position, and the text of the key lies between them.
  EXPECT_EQ(Params(thermal.response),
            Bytes({16, 0, 0, 0, 0, 0, 0, 0,   // params
                   8, 0, 0, 0, 0, 0, 0, 0,    // -> map
                   24, 0, 0, 0, 0, 0, 0, 0,   // map struct
                   16, 0, 0, 0, 0, 0, 0, 0,   // -> keys
                   40, 0, 0, 0, 0, 0, 0, 0,   // -> values
                   16, 0, 0, 0, 1, 0, 0, 0,   // keys: 1 pointer
                   8, 0, 0, 0, 0, 0, 0, 0,    // -> "pogo"
                   12, 0, 0, 0, 4, 0, 0, 0,   // string of 4
                   'p', 'o', 'g', 'o', 0, 0, 0, 0,
                   12, 0, 0, 0, 1, 0, 0, 0,   // values: 1 float
                   0, 0, 0x26, 0x42, 0, 0, 0, 0}));

  // An absent member is a null value: an all-zero union, not an empty
  // dictionary.
  Exchange absent = Exchanged(&service, [](PowerServiceProxy& proxy) {
    proxy.GetMitigatorConfig(
        "cpu", base::BindOnce([](std::optional<base::Value>) {}));
  });
  EXPECT_EQ(Params(absent.response),
            Bytes({24, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Set only now, because the exchange above depends on the member being unset.
  service.mitigator_config = base::Value(5);
  Exchange present = Exchanged(&service, [](PowerServiceProxy& proxy) {
    proxy.GetMitigatorConfig(
        "cpu", base::BindOnce([](std::optional<base::Value>) {}));
  });
  // The union sits inside the params, with no pointer to it: 8 bytes of header and 16 of union
  // make 24.
  EXPECT_EQ(Params(present.response),
            Bytes({24, 0, 0, 0, 0, 0, 0, 0,
                   16, 0, 0, 0, 2, 0, 0, 0,   // union: size, int tag
                   5, 0, 0, 0, 0, 0, 0, 0}));
}

// Each enum is tried at its highest value and one above: mode 6 with reason 3 passes, while mode 7
// or reason 4 is refused. The last two cases leave the enums alone and break the struct size and
// the ordinal.
TEST(PowerMojomTest, ObserverRefusesValuesOutsideTheEnums) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;  // Null: accepted.
  } cases[] = {
      {"highest mode and reason",
       OneWayBytes(0, {16, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 3, 0, 0, 0}), nullptr},
      {"mode 7", OneWayBytes(0, {16, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0}),
       "UNKNOWN_ENUM_VALUE"},
      {"reason 4",
       OneWayBytes(0, {16, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 4, 0, 0, 0}),
       "UNKNOWN_ENUM_VALUE"},
      {"negative mode",
       OneWayBytes(0, {16, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
       "UNKNOWN_ENUM_VALUE"},
      {"params without the fields", OneWayBytes(0, {8, 0, 0, 0, 0, 0, 0, 0}),
       "UNEXPECTED_STRUCT_HEADER"},
      {"unknown ordinal",
       OneWayBytes(2, {16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
       "UNKNOWN_METHOD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Message message = MessageFromBytes(c.bytes);
    // A sound header makes sure that a refusal below comes from ValidateRequest_ and its reason
    // lands in |error|.
    ASSERT_TRUE(message.HasValidHeader());
    const char* error = nullptr;
    const bool valid = PowerModeObserver::ValidateRequest_(message, &error);
    if (!c.error) {
      EXPECT_TRUE(valid) << error;
    } else {
      EXPECT_FALSE(valid);
      EXPECT_STREQ(error, c.error);
    }
  }
}

// Takes real requests from the proxy and changes one 32-bit word in each case, so that the change
// is the one thing left to refuse. The calls below must keep their order, as |sent| is read by
// index.
TEST(PowerMojomTest, ServiceRefusesMalformedRequests) {
  CapturingSender sender;
  PowerServiceProxy proxy(&sender);
  mojo::MessagePipe pipe;
  proxy.AddPowerModeObserver(
      mojo::PendingRemote<PowerModeObserver>(std::move(pipe.handle0), 0));
  proxy.GetMitigatorConfig("cpu", base::BindOnce(
                                      [](std::optional<base::Value>) {}));
  proxy.GetPowerMode(base::BindOnce([](PowerMode, ModeReason) {}));
  const std::vector<uint8_t> add_observer = sender.sent[0].bytes();
  const std::vector<uint8_t> get_config = sender.sent[1].bytes();
  const std::vector<uint8_t> get_mode = sender.sent[2].bytes();

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    // Counted from the start of the message, header included. Zero means the bytes are left as
    // they are, so the first word cannot be patched through this table. Offset 12 is the ordinal
    // and 16 the flags. The observer's handle is at 24 + 8 = 32 and the name pointer at 32 + 8 =
    // 40, the two headers differing in length.
    uint32_t offset;
    uint32_t value;
    const char* error;
  } cases[] = {
      // Raw bytes carry no pipe ends, so even the untouched request names
      // a handle that is not there.
      {"observer pipe missing", add_observer, 0, 0, "ILLEGAL_HANDLE"},
      {"observer pipe absent", add_observer, 32, 0xFFFFFFFF,
       "UNEXPECTED_INVALID_HANDLE"},
      {"null name", get_config, 40, 0, "UNEXPECTED_NULL_POINTER"},
      {"one-way flags on a method with a reply", get_mode, 16, 0,
       "MESSAGE_HEADER_MISSING_REQUEST_ID"},
      {"ordinal beyond the interface", get_mode, 12, 7, "UNKNOWN_METHOD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.bytes;
    if (c.offset)
      Put32(&bytes, c.offset, c.value);
    Message message = MessageFromBytes(bytes);
    // Only ValidateRequest_ writes here. If the header check refused the message first, |error|
    // would keep its initial value and the comparison below would fail.
    const char* error = "";
    EXPECT_FALSE(message.HasValidHeader() &&
                 PowerService::ValidateRequest_(message, &error));
    EXPECT_STREQ(error, c.error);
  }
}

TEST(PowerMojomTest, RepliesRefusedByTheCaller) {
  FixedPowerService service;
  service.thermal_values = {{"battery", 30}, {"pogo", 40}, {"soc", 50}};
  Exchange thermal = Exchanged(&service, [](PowerServiceProxy& proxy) {
    proxy.GetThermalSensorValues(
        base::BindOnce([](const std::map<std::string, float>&) {}));
  });
  // Three keys, two values.
  std::vector<uint8_t> uneven = thermal.response.bytes();
  const size_t params = thermal.response.header_size();
  // The inner call goes from the params to the map struct; the field 16 bytes into that struct
  // points to the values, and the one 8 bytes in to the keys.
  const size_t values = Follow(uneven, Follow(uneven, params + 8) + 16);
  // Confirms that the offsets led to the values array before anything is overwritten: the second
  // word of its header is the element count.
  ASSERT_EQ(Get32(uneven, values + 4), 3u);
  // Size and count change together, from 20 bytes and 3 to 16 bytes and 2. The array then still
  // agrees with itself, and what remains wrong is its length against that of the keys.
  Put32(&uneven, values, 8 + 2 * 4);
  Put32(&uneven, values + 4, 2);

  service.mitigator_config = base::Value("text");
  Exchange config = Exchanged(&service, [](PowerServiceProxy& proxy) {
    proxy.GetMitigatorConfig(
        "cpu", base::BindOnce([](std::optional<base::Value>) {}));
  });
  std::vector<uint8_t> bad_tag = config.response.bytes();
  // The union begins 8 bytes into the params with its size; the tag follows 4 bytes later.
  Put32(&bad_tag, config.response.header_size() + 12, 99);

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"map with more keys than values", uneven,
       "DIFFERENT_SIZED_ARRAYS_IN_MAP"},
      {"value of an unknown kind", bad_tag, "UNKNOWN_UNION_TAG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Message message = MessageFromBytes(c.bytes);
    const char* error = "";
    // The headers come unchanged from real replies, so just the body is in question here.
    EXPECT_FALSE(PowerService::ValidateResponse_(message, &error));
    EXPECT_STREQ(error, c.error);
  }
}

// Repeated keys are no ground for refusal: such a reply passes validation, and the duplicate is
// dropped when the map is read.
TEST(PowerMojomTest, ThermalValuesKeepTheFirstOfARepeatedKey) {
  FixedPowerService service;
  service.thermal_values = {{"a", 1}, {"b", 2}};
  Exchange thermal = Exchanged(&service, [](PowerServiceProxy& proxy) {
    proxy.GetThermalSensorValues(
        base::BindOnce([](const std::map<std::string, float>&) {}));
  });
  // Rename "b" to "a": the keys now repeat.
  std::vector<uint8_t> bytes = thermal.response.bytes();
  const size_t params = thermal.response.header_size();
  const size_t keys = Follow(bytes, Follow(bytes, params + 8) + 8);
  // The keys array has an 8-byte header and 8-byte pointers, so the first pointer is at 8 and the
  // second at 16.
  const size_t second_key = Follow(bytes, keys + 16);
  // The characters start after the string's own 8-byte header. Replacing one letter by another
  // changes no size or pointer, so the message stays well formed.
  ASSERT_EQ(bytes[second_key + 8], 'b');
  bytes[second_key + 8] = 'a';

  Message message = MessageFromBytes(bytes);
  const char* error = nullptr;
  ASSERT_TRUE(PowerService::ValidateResponse_(message, &error)) << error;
  std::map<std::string, float> received;
  CapturingSender sender;
  PowerServiceProxy proxy(&sender);
  // This call serves to obtain a handler that decodes a reply; its own request is not used.
  // |received| is bound by address and must outlive the handler's run.
  proxy.GetThermalSensorValues(base::BindOnce(
      [](std::map<std::string, float>* out,
         const std::map<std::string, float>& values) { *out = values; },
      &received));
  ASSERT_TRUE(std::move(sender.handlers[0]).Run(&message));
  // The value 1 came with the first "a"; had the later entry won, it would be 2.
  EXPECT_EQ(received, (std::map<std::string, float>{{"a", 1}}));
}

}  // namespace
}  // namespace ondrel::iot::power::mojom
