// The wire contracts of the battery and chime-battery services: the bytes
// the dock sends them, the bytes their notifications carry, and every
// message shape the dock must accept or refuse.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "iot_services/power/mojom/battery.mojom.h"
#include "iot_services/power/mojom/chime_battery.mojom.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/test/message_capture.h"
#include "mojo/test/wire_layout.h"

namespace ondrel {
namespace {

namespace battery = iot::battery::mojom;
namespace chime = iot::chime_battery::mojom;

using mojo::Message;
using mojo::test::Bytes;
using mojo::test::CapturingSender;
using mojo::test::MessageFromBytes;
using mojo::test::OneWayBytes;
using mojo::test::WireLayouts;

// The flags columns of the tables below hold one of these, or 0 for a message that neither asks
// for a reply nor is one.
constexpr uint32_t kExpectsResponse = Message::kFlagExpectsResponse;
constexpr uint32_t kIsResponse = Message::kFlagIsResponse;

// Both sides of one message: what a peer may send us (requests of the
// observer interfaces, replies of the service interfaces) and what we send.
template <typename Interface>
bool AcceptsRequest(const std::vector<uint8_t>& bytes) {
  // A plain function of the bytes, so that a table row can hold a pointer to it for its interface.
  // What the validator puts into error is dropped: only the verdict counts.
  Message message = MessageFromBytes(bytes);
  const char* error = nullptr;
  return Interface::ValidateRequest_(message, &error);
}

template <typename Interface>
bool AcceptsResponse(const std::vector<uint8_t>& bytes) {
  Message message = MessageFromBytes(bytes);
  const char* error = nullptr;
  return Interface::ValidateResponse_(message, &error);
}

// Every struct of the battery service, as the contract lays it out.
WireLayouts BatteryLayouts() {
  // Each entry gives a struct's size and its fields as offset:type. Offsets start at 8 because a
  // mojo struct opens with an 8-byte header of size and version, which its size includes; sizes
  // are multiples of 8. A capitalized type is an 8-byte pointer to a struct listed further down,
  // and ? marks a pointer that may be null.
  WireLayouts layouts;
  layouts.Add("Empty", 8, "");
  layouts.Add("Int64", 16, "8:int64");
  layouts.Add("Float", 16, "8:float");
  layouts.Add("Triple", 16, "8:BatteryStateTriple");
  layouts.Add("Status", 16, "8:BatteryStatus");
  layouts.Add("Enum5Array", 16, "8:array<enum5>");
  layouts.Add("Enum3Enum6", 16, "8:enum3 12:enum6");
  // An enum takes 4 bytes and is aligned to 4, so after the bool at 8 it lands at 12; bytes 9 to
  // 11 are padding.
  layouts.Add("BoolEnum4", 16, "8:bool 12:enum4");
  // A pointer is aligned to 8, so here the second field moves on to 16 and the struct grows to 24.
  layouts.Add("BoolStatus", 24, "8:bool 16:BatteryStatus");
  layouts.Add("BoolEnum5Array", 24, "8:bool 16:array<enum5>");
  layouts.Add("BoolReadings", 24, "8:bool 16:BatteryReadings");
  layouts.Add("Details", 16, "8:BatteryDetails?");
  layouts.Add("History", 16, "8:BatteryHistory?");
  layouts.Add("BatteryStatus", 24, "8:float 12:float 16:int64");
  layouts.Add("BatteryStateTriple", 24, "8:enum4 12:enum3 16:enum5");
  layouts.Add("BatteryReadings", 40,
              "8:float 12:float 16:float 20:float 24:float 28:float 32:float "
              "36:enum5");
  // The bool at 20 is followed by three bytes of padding, since the int64 after it must start at a
  // multiple of 8.
  layouts.Add("BatteryDetails", 48,
              "8:float 12:enum4 16:int32 20:bool 24:int64 32:int64 40:float "
              "44:float");
  layouts.Add("BatteryHistory", 48,
              "8:int64 16:float 20:float 24:float 28:bool "
              "32:array<BatteryHistoryEntry> 40:array<BatteryHistoryEntry>");
  // Time is a struct of its own, so the entry holds an 8-byte pointer to it and not the int64
  // itself.
  layouts.Add("BatteryHistoryEntry", 24, "8:Time 16:float");
  layouts.Add("Time", 16, "8:int64");
  layouts.Add("Bool", 16, "8:bool");
  return layouts;
}

TEST(BatteryMojomTest, MessagesFromTheServicesFollowTheContract) {
  const WireLayouts layouts = BatteryLayouts();
  // Each row names only the outermost params struct; nested ones are looked up in the layouts by
  // name. accepts picks the direction: the request validator for calls, the response validator for
  // replies.
  const struct {
    const char* name;
    uint32_t ordinal;
    uint32_t flags;
    const char* params;
    bool (*accepts)(const std::vector<uint8_t>&);
  } cases[] = {
      {"BatteryObserver 0", 0, 0, "Triple",
       &AcceptsRequest<battery::BatteryObserver>},
      {"BatteryObserver 1", 1, 0, "Status",
       &AcceptsRequest<battery::BatteryObserver>},
      {"BatteryObserver 2", 2, 0, "Enum5Array",
       &AcceptsRequest<battery::BatteryObserver>},
      {"BatteryObserver 3", 3, 0, "Enum3Enum6",
       &AcceptsRequest<battery::BatteryObserver>},
      {"BatteryTemperatureObserver 0", 0, 0, "Float",
       &AcceptsRequest<battery::BatteryTemperatureObserver>},
      {"BatteryService 3", 3, 0, "Int64",
       &AcceptsRequest<battery::BatteryService>},
      {"BatteryService 4", 4, kExpectsResponse, "Empty",
       &AcceptsRequest<battery::BatteryService>},
      {"BatteryService 10", 10, kExpectsResponse, "Empty",
       &AcceptsRequest<battery::BatteryService>},
      {"reply 4", 4, kIsResponse, "BoolEnum4",
       &AcceptsResponse<battery::BatteryService>},
      {"reply 5", 5, kIsResponse, "BoolStatus",
       &AcceptsResponse<battery::BatteryService>},
      {"reply 6", 6, kIsResponse, "BoolEnum5Array",
       &AcceptsResponse<battery::BatteryService>},
      {"reply 7", 7, kIsResponse, "Enum3Enum6",
       &AcceptsResponse<battery::BatteryService>},
      {"reply 8", 8, kIsResponse, "BoolReadings",
       &AcceptsResponse<battery::BatteryService>},
      {"reply 9", 9, kIsResponse, "Details",
       &AcceptsResponse<battery::BatteryService>},
      {"reply 10", 10, kIsResponse, "History",
       &AcceptsResponse<battery::BatteryService>},
      {"ChimeBatteryObserver 0", 0, 0, "Bool",
       &AcceptsRequest<chime::ChimeBatteryObserver>},
      {"ChimeBatteryObserver 1", 1, 0, "Bool",
       &AcceptsRequest<chime::ChimeBatteryObserver>},
      {"ChimeBatteryService 1", 1, kExpectsResponse, "Bool",
       &AcceptsRequest<chime::ChimeBatteryService>},
      {"chime reply 1", 1, kIsResponse, "Bool",
       &AcceptsResponse<chime::ChimeBatteryService>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Mismatches returns one line per disagreement between the table and the validator, so an
    // empty list means that they agree. Comparing lists and not a bool puts the offending field
    // into the failure output.
    EXPECT_EQ(layouts.Build(c.ordinal, c.flags, c.params).Mismatches(c.accepts),
              std::vector<std::string>{});
  }
}

// The checker itself: a table that misstates the contract is caught.
TEST(BatteryMojomTest, MisstatedLayoutsAreCaught) {
  WireLayouts layouts;
  layouts.Add("Triple", 16, "8:BatteryStateTriple");
  // Offset 12 is an enum3 in the contract and is claimed to be an enum4 here, so the message built
  // as valid carries a value that the validator refuses.
  layouts.Add("BatteryStateTriple", 24, "8:enum4 12:enum4 16:enum5");
  // The array is claimed to be nullable, while the contract (BoolEnum5Array in BatteryLayouts)
  // requires it.
  layouts.Add("Values", 24, "8:bool 16:array<enum5>?");
  const std::vector<std::string> wrong_enum =
      layouts.Build(0, 0, "Triple")
          .Mismatches(&AcceptsRequest<battery::BatteryObserver>);
  ASSERT_FALSE(wrong_enum.empty());
  EXPECT_EQ(wrong_enum[0], "the valid message is refused");
  EXPECT_EQ(layouts.Build(6, kIsResponse, "Values")
                .Mismatches(&AcceptsResponse<battery::BatteryService>),
            std::vector<std::string>{"Values@16 null is refused"});
}

TEST(BatteryMojomTest, HeadersThatBreakTheContractAreRefused) {
  const WireLayouts layouts = BatteryLayouts();
  // Each body is a well-formed struct, so the refusal has to come from the ordinal or the flags.
  // BatteryObserver 1 with Status, for instance, is accepted with flags 0 in the contract test and
  // must be refused here with kExpectsResponse.
  const struct {
    const char* name;
    uint32_t ordinal;
    uint32_t flags;
    const char* params;
    bool (*accepts)(const std::vector<uint8_t>&);
  } cases[] = {
      {"unknown observer method", 4, 0, "Float",
       &AcceptsRequest<battery::BatteryObserver>},
      {"one-way notification asking for a reply", 1, kExpectsResponse, "Status",
       &AcceptsRequest<battery::BatteryObserver>},
      {"notification flagged as a reply", 0, kIsResponse, "Float",
       &AcceptsRequest<battery::BatteryTemperatureObserver>},
      {"query without the reply flag", 5, 0, "Empty",
       &AcceptsRequest<battery::BatteryService>},
      {"reply of a method without one", 3, kIsResponse, "Empty",
       &AcceptsResponse<battery::BatteryService>},
      {"unknown chime method", 2, 0, "Bool",
       &AcceptsRequest<chime::ChimeBatteryObserver>},
      {"the auxiliary observer has no methods", 0, 0, "Empty",
       &AcceptsRequest<battery::AuxiliaryBatteryObserver>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.accepts(layouts.Build(c.ordinal, c.flags, c.params).bytes));
  }
}

TEST(BatteryMojomTest, RegistrationsTheDockSends) {
  // Both service proxies write to this one sender, so sent holds the messages in call order: two
  // from the battery service, then the chime one.
  CapturingSender sender;
  battery::BatteryServiceProxy service(&sender);
  mojo::PendingRemote<battery::BatteryObserver> observer;
  // The receiving end is kept in a local so that the pipe is not closed while the test runs.
  auto observer_receiver = observer.InitWithNewPipeAndPassReceiver();
  service.AddObserver(std::move(observer));
  mojo::PendingRemote<battery::BatteryTemperatureObserver> temperature;
  auto temperature_receiver = temperature.InitWithNewPipeAndPassReceiver();
  service.AddTemperatureObserver(std::move(temperature));

  chime::ChimeBatteryServiceProxy chime_service(&sender);
  mojo::PendingRemote<chime::ChimeBatteryObserver> chime_observer;
  auto chime_receiver = chime_observer.InitWithNewPipeAndPassReceiver();
  chime_service.AddObserver(std::move(chime_observer));

  // A params struct of 16 bytes: the handle index 0 and version 0.
  ASSERT_EQ(sender.sent.size(), 3u);
  EXPECT_EQ(sender.sent[0].bytes(),
            OneWayBytes(0, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Ordinal 2, where both AddObserver methods have ordinal 0. The handle index is 0 again because
  // handles are counted per message.
  EXPECT_EQ(sender.sent[1].bytes(),
            OneWayBytes(2, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(sender.sent[2].bytes(),
            OneWayBytes(0, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The bytes carry only an index; the pipe itself travels beside them, so its presence needs a
  // check of its own.
  for (const Message& message : sender.sent)
    EXPECT_EQ(message.handles().size(), 1u);
}

TEST(BatteryMojomTest, NotificationsTheInputsRead) {
  CapturingSender sender;
  battery::BatteryObserverProxy observer(&sender);
  observer.OnBatteryStatusChanged(
      battery::BatteryStatus::New(0.5f, -1.0f, 7, 8));
  battery::BatteryTemperatureObserverProxy temperature(&sender);
  temperature.OnBatteryTemperatureChanged(31.5f);
  chime::ChimeBatteryObserverProxy chime_observer(&sender);
  chime_observer.OnChimeBatteryActiveChanged(true);

  ASSERT_EQ(sender.sent.size(), 3u);
  // A pointer counts from its own position: this one sits at offset 8 and holds 8, so the status
  // begins at 16, right after the params. The arguments 7 and 8 fill the last eight bytes as two
  // little-endian 32-bit words.
  EXPECT_EQ(sender.sent[0].bytes(),
            OneWayBytes(1, {16, 0, 0,    0,    0, 0, 0, 0,  // params
                            8,  0, 0,    0,    0, 0, 0, 0,  // -> status
                            24, 0, 0,    0,    0, 0, 0, 0,  // status
                            0,  0, 0,    0x3F,              // level 0.5
                            0,  0, 0x80, 0xBF,              // runtime -1
                            7,  0, 0,    0,    8, 0, 0, 0}));
  // 31.5 is 0x41FC0000, stored low byte first. The float ends at offset 12, and zeros pad the
  // struct to 16.
  EXPECT_EQ(
      sender.sent[1].bytes(),
      OneWayBytes(0, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFC, 0x41, 0, 0, 0, 0}));
  EXPECT_EQ(sender.sent[2].bytes(),
            OneWayBytes(0, {16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

// Records what reaches the observer.
class RecordingBatteryObserver : public battery::BatteryObserver {
 public:
  void OnEvent0(battery::BatteryStateTriplePtr states) override {}
  void OnBatteryStatusChanged(battery::BatteryStatusPtr status) override {}
  // The only method that keeps its argument, as the round trip below sends nothing else.
  void OnEvent2(const std::vector<battery::Enum5>& values) override {
    received = values;
  }
  void OnEvent3(battery::Enum3 first, battery::Enum6 second) override {}

  std::vector<battery::Enum5> received;
};

TEST(BatteryMojomTest, ArrayOfEnumsMakesTheRoundTrip) {
  CapturingSender sender;
  battery::BatteryObserverProxy proxy(&sender);
  proxy.OnEvent2({battery::Enum5::kValue1, battery::Enum5::kValue4});
  ASSERT_EQ(sender.sent.size(), 1u);
  // The array opens with its size in bytes and its element count. Two enums of 4 bytes after an
  // 8-byte header give 8 + 2 * 4 = 16, then come the values 1 and 4.
  EXPECT_EQ(sender.sent[0].bytes(),
            OneWayBytes(2, {16, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0,
                            16, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0}));
  RecordingBatteryObserver observer;
  // Rebuilt from the raw bytes, so the observer gets what a peer would decode and not the objects
  // handed to the proxy.
  Message message = MessageFromBytes(sender.sent[0].bytes());
  EXPECT_TRUE(
      battery::BatteryObserver::Dispatch_(&observer, &message, nullptr));
  EXPECT_EQ(observer.received,
            (std::vector<battery::Enum5>{battery::Enum5::kValue1,
                                         battery::Enum5::kValue4}));
}

}  // namespace
}  // namespace ondrel
