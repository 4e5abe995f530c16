// The connectivity manager's wire contract: the subscription the dock
// sends, the replies and notifications it must accept, and every change of
// them it must refuse.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/functional/callback_helpers.h"
#include "iot_services/power/inputs/battery_saver_observer.h"
#include "iot_services/power/mojom/vdsm.mojom.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/test/message_capture.h"
#include "mojo/test/wire_layout.h"

namespace ondrel {
namespace {

using mojo::Message;
using mojo::test::CapturingSender;
using mojo::test::MessageFromBytes;
using mojo::test::OneWayBytes;
using mojo::test::WireLayouts;

// The notices the observer methods carry.
WireLayouts NoticeLayouts() {
  // Every field is written as offset:type, with offsets counted from the start of the struct. Its
  // 8-byte header comes first, so the first field is at 8, and |size| includes header and padding.
  // Notice03, for example, has 8-byte slots at 8, 24 and 32 bits each at 16, 20, 32 and 36, which
  // ends it at 40.
  const struct {
    const char* name;
    uint32_t size;
    const char* fields;
  } notices[] = {
      {"Scalar8", 16, "8:int64"},
      {"Scalar16", 24, "8:int64 16:int64"},
      {"Notice01", 16, "8:enum5 12:enum4"},
      {"Notice02", 16, "8:map<Notice03>"},
      {"Notice03", 40,
       "8:string 16:enum6 20:int32 24:array<Scalar16> 32:enum2 36:int32"},
      {"Notice04", 16, "8:map<Notice05>"},
      {"Notice05", 40, "8:string 16:string 24:string 32:int64"},
      {"Notice06", 40, "8:Scalar8? 16:Scalar8? 24:Scalar8? 32:enum4 36:int32"},
      {"Notice07", 32, "8:string 16:Scalar8 24:Scalar8"},
      {"Notice08", 40, "8:Scalar8? 16:Scalar8? 24:Scalar8? 32:enum3 36:int32"},
      {"Notice09", 24, "8:Scalar8 16:int64"},
      {"Notice10", 56,
       "8:Scalar8 16:Scalar8 24:Scalar8 32:Scalar8 40:Scalar8 48:Scalar8"},
      {"Notice11", 16, "8:Scalar8"},
      {"Notice12", 16, "8:array<string>"},
      {"Notice13", 40, "8:enum5 12:int32 16:string 24:string 32:string"},
      {"Notice14", 24, "8:enum3 12:int32 16:Scalar8"},
      {"Notice15", 24, "8:map<Notice16> 16:map<Notice17>"},
      {"Notice16", 32, "8:string 16:int64 24:Notice04"},
      {"Notice17", 48, "8:string 16:int64 24:Notice04 32:Scalar8 40:Scalar8"},
      {"Notice18", 24, "8:string 16:Scalar8"},
      {"Notice19", 48, "8:int64 16:string 24:Scalar8 32:string 40:Scalar8"},
      {"Notice20", 16, "8:enum6 12:enum4"},
      {"Notice21", 40, "8:Scalar8? 16:Scalar8? 24:map<Notice22> 32:Scalar8?"},
      {"Notice22", 24, "8:int64 16:Scalar8"},
      {"Notice23", 32,
       "8:enum{0,2,3,5} 12:enum{0,2,3,5} 16:enum7 20:int32 24:enum4 28:int32"},
      {"Notice24", 16, "8:int32 12:enum{0,2,3,5}"},
      {"Notice25", 32, "8:enum3 12:int32 16:Scalar8? 24:int64"},
      {"Notice26", 24, "8:int64 16:Scalar8"},
      {"Notice27", 32, "8:string 16:Scalar8 24:Scalar8"},
      {"Notice28", 32, "8:enum5 12:enum11 16:int32 20:enum3 24:enum5 28:enum3"},
      {"Notice29", 24, "8:enum3 12:enum3 16:enum3 20:enum3"},
      {"Notice30", 16, "8:Scalar8"},
      {"Notice31", 32, "8:enum2 12:int32 16:Scalar8 24:Scalar8"},
      {"Notice32", 56,
       "8:int32 12:enum3 16:string? 24:string? 32:string? 40:int64 48:enum3 "
       "52:int32"},
      {"Notice33", 24, "8:int32 12:enum4 16:string?"},
      {"Notice34", 24, "8:string 16:int64"},
      {"Notice35", 16, "8:array<Notice36>"},
      {"Notice36", 24, "8:enum5 12:int32 16:int64"},
      {"Notice37", 32, "8:enum5 12:int32 16:array<Notice38> 24:Notice39"},
      {"Notice38", 16, "8:enum5 12:int32"},
      {"Notice39", 32, "8:Scalar8 16:int64 24:Scalar8"},
      {"Notice40", 16, "8:enum3 12:int32"},
      {"Notice41", 24, "8:enum3 12:enum4 16:int64"},
      {"Notice42", 24, "8:string 16:string"},
      {"Notice43", 16, "8:string?"},
      {"Notice44", 16, "8:enum4 12:int32"},
      {"Notice45", 32, "8:int64 16:Scalar8 24:Scalar8"},
      {"Notice46", 32, "8:Scalar8 16:Scalar8 24:Scalar8"},
      {"Notice47", 24, "8:Scalar8 16:int64"},
      {"Notice48", 24, "8:enum{0,2,3,5} 12:int32 16:enum4 20:int32"},
      {"Notice49", 24, "8:enum3 12:enum20 16:Scalar8"},
      {"Notice50", 40, "8:Scalar8 16:enum2 20:int32 24:string? 32:Scalar8?"},
      {"Notice51", 16, "8:enum4 12:int32"},
      {"Notice52", 24, "8:enum2 12:int32 16:string?"},
      {"Notice53", 24, "8:int64 16:array<string>"},
      {"Notice54", 24, "8:enum6 12:int32 16:int64"},
      {"Notice55", 32, "8:enum4 12:enum4 16:enum4 20:int32 24:Scalar8"},
      {"Notice56", 48,
       "8:map<Notice57> 16:map<Notice57> 24:map<Notice58> 32:array<string> "
       "40:array<string>"},
      {"Notice57", 16, "8:string"},
      {"Notice58", 40,
       "8:array<uint8> 16:enum3 20:int32 24:array<string> 32:string"},
      {"Notice59", 24, "8:string? 16:string?"},
      {"Notice60", 24, "8:enum4 12:int32 16:Scalar8"},
  };
  WireLayouts layouts;
  // An entry may name one that comes later, as Notice02 does with Notice03, so a message should be
  // built only after the whole table has been added.
  for (const auto& notice : notices)
    layouts.Add(notice.name, notice.size, notice.fields);
  return layouts;
}

// The params struct of each ObserverInterface method, by ordinal.
struct ObserverMethod {
  uint32_t ordinal;
  // Counts the struct's 8-byte header and is a multiple of 8: a lone bool takes 16 bytes and a
  // method without arguments 8. Method 16 needs 24, because its int64 has to start on a multiple
  // of 8 and leaves a gap after the int32.
  uint32_t size;
  const char* fields;
};
// The ordinals run from 0 to 109 without a gap; the header test below relies on 110 being the
// first one past the end. Method 22 lists offset 8 twice because its two bools are bits of the
// same byte. When a method is added to the interface, this table and that test change together.
constexpr ObserverMethod kObserverMethods[] = {
    {0, 16, "8:Notice01"},
    {1, 16, "8:enum4"},
    {2, 16, "8:Notice02"},
    {3, 16, "8:bool"},
    {4, 16, "8:enum4 12:enum7"},
    {5, 16, "8:Notice04"},
    {6, 16, "8:Scalar8"},
    {7, 16, "8:enum4"},
    {8, 16, "8:enum4"},
    {9, 16, "8:Notice06"},
    {10, 16, "8:Notice07"},
    {11, 16, "8:Notice08"},
    {12, 16, "8:Notice09"},
    {13, 16, "8:enum3"},
    {14, 16, "8:enum4"},
    {15, 16, "8:Notice10"},
    {16, 24, "8:int32 16:int64"},
    {17, 16, "8:Notice11"},
    {18, 16, "8:Notice11"},
    {19, 16, "8:bool"},
    {20, 16, "8:Scalar8"},
    {21, 16, "8:enum3"},
    {22, 16, "8:bool 8:bool"},
    {23, 16, "8:bool"},
    {24, 16, "8:Scalar8"},
    {25, 8, ""},
    {26, 16, "8:string"},
    {27, 16, "8:Notice12"},
    {28, 16, "8:Notice13"},
    {29, 16, "8:Notice14"},
    {30, 16, "8:Notice15"},
    {31, 16, "8:Notice18"},
    {32, 16, "8:Notice19"},
    {33, 16, "8:bool"},
    {34, 16, "8:bool"},
    {35, 16, "8:Notice20"},
    {36, 16, "8:Notice10"},
    {37, 16, "8:Notice21"},
    {38, 16, "8:Notice23"},
    {39, 16, "8:Notice24"},
    {40, 16, "8:bool"},
    {41, 16, "8:enum3"},
    {42, 16, "8:bool"},
    {43, 8, ""},
    {44, 16, "8:Notice25"},
    {45, 16, "8:Notice26"},
    {46, 16, "8:Notice26"},
    {47, 16, "8:Notice27"},
    {48, 16, "8:Scalar8"},
    {49, 16, "8:enum4"},
    {50, 8, ""},
    {51, 16, "8:Notice28"},
    {52, 16, "8:Notice29"},
    {53, 8, ""},
    {54, 16, "8:enum3"},
    {55, 16, "8:Notice30"},
    {56, 16, "8:Notice31"},
    {57, 8, ""},
    {58, 16, "8:Notice32"},
    {59, 16, "8:Notice33"},
    {60, 16, "8:enum2 12:int32"},
    {61, 8, ""},
    {62, 16, "8:enum2"},
    {63, 16, "8:Notice34"},
    {64, 16, "8:Notice35"},
    {65, 16, "8:Scalar8"},
    {66, 16, "8:Notice37"},
    {67, 16, "8:Notice40"},
    {68, 16, "8:Notice41"},
    {69, 16, "8:Notice42"},
    {70, 16, "8:Notice43"},
    {71, 16, "8:Notice44"},
    {72, 16, "8:Notice45"},
    {73, 16, "8:Notice21"},
    {74, 16, "8:Notice46"},
    {75, 16, "8:string"},
    {76, 16, "8:enum4"},
    {77, 16, "8:Notice47"},
    {78, 16, "8:Notice40"},
    {79, 16, "8:int32"},
    {80, 16, "8:enum5"},
    {81, 16, "8:int32 12:int32"},
    {82, 16, "8:Notice48"},
    {83, 16, "8:Notice49"},
    {84, 16, "8:Scalar8"},
    {85, 16, "8:Notice49"},
    {86, 16, "8:Notice50"},
    {87, 16, "8:Notice40"},
    {88, 16, "8:Notice34"},
    {89, 16, "8:Scalar8"},
    {90, 16, "8:Notice51"},
    {91, 16, "8:Notice52"},
    {92, 16, "8:Notice53"},
    {93, 16, "8:Notice54"},
    {94, 16, "8:Notice40"},
    {95, 16, "8:Scalar8"},
    {96, 16, "8:Notice55"},
    {97, 16, "8:Notice10"},
    {98, 16, "8:Scalar8?"},
    {99, 16, "8:Notice20"},
    {100, 16, "8:enum2"},
    {101, 16, "8:Notice56"},
    {102, 16, "8:Notice44"},
    {103, 16, "8:enum2"},
    {104, 16, "8:Notice59"},
    {105, 16, "8:enum6"},
    {106, 16, "8:bool"},
    {107, 16, "8:bool"},
    {108, 16, "8:Notice60"},
    {109, 16, "8:enum2"},
};

class SaverModeRecorder : public BatterySaverObserver {
 public:
  // Appends instead of keeping the latest value, so a test can check the order and the number of
  // the notifications as well as their content.
  void OnBatterySaverModeChanged(bool mode) override { modes.push_back(mode); }
  std::vector<bool> modes;
};

// Gives the verdict of ValidateRequest_ as a plain bool, the form in which Mismatches takes it. A
// message that validates but cannot be dispatched still returns true; that disagreement fails the
// running test through the EXPECT instead.
bool ObserverAccepts(const std::vector<uint8_t>& bytes) {
  Message message = MessageFromBytes(bytes);
  const char* error = nullptr;
  // The reason for a refusal is dropped, since callers here compare just accepted with refused.
  if (!vdsm::ObserverInterface::ValidateRequest_(message, &error)) return false;
  // What passed the checks must also read back.
  SaverModeRecorder observer;
  // No responder is passed: these methods are notifications and have nothing to answer.
  EXPECT_TRUE(vdsm::ObserverInterface::Dispatch_(&observer, &message, nullptr))
      << "method " << message.name();
  return true;
}

// Builds a message for each method from the tables above and has Mismatches compare the layout's
// idea of a valid message with what ObserverAccepts says. The expected result is an empty list;
// any string in it names a disagreement between the tables and the bindings.
TEST(VdsmMojomTest, EveryNotificationFollowsTheContract) {
  WireLayouts layouts = NoticeLayouts();
  for (const ObserverMethod& method : kObserverMethods) {
    SCOPED_TRACE(method.ordinal);
    // The prefix keeps the params structs apart from the NoticeNN entries, since both go into the
    // same set of layouts.
    const std::string params = "OnEvent" + std::to_string(method.ordinal);
    layouts.Add(params, method.size, method.fields);
    // Flags of 0 mark a one-way message, which is what a notification has to be.
    EXPECT_EQ(
        layouts.Build(method.ordinal, 0, params).Mismatches(&ObserverAccepts),
        std::vector<std::string>{});
  }
}

// Keeps the bodies well formed and varies how ordinal, flags and params are combined, so that a
// refusal can be traced to the combination.
TEST(VdsmMojomTest, NotificationHeadersThatBreakTheContractAreRefused) {
  WireLayouts layouts = NoticeLayouts();
  // Two params structs are enough: one holds a single bool, as method 33 expects, and the other is
  // a bare header, as method 25 expects. The last two cases swap them, giving 16 bytes where 8 are
  // due and 8 where 16 are due.
  layouts.Add("Bool", 16, "8:bool");
  layouts.Add("Empty", 8, "");
  const struct {
    const char* name;
    // 110 is one past the last method and 4096 lies far beyond. 33 with flags of 0 and a bool is a
    // message the bindings accept, so in the two flag cases the flag alone is at fault.
    uint32_t ordinal;
    uint32_t flags;
    const char* params;
  } cases[] = {
      {"ordinal 110", 110, 0, "Bool"},
      {"ordinal 4096", 4096, 0, "Bool"},
      {"a notification asking for a reply", 33, Message::kFlagExpectsResponse,
       "Bool"},
      {"a notification flagged as a reply", 33, Message::kFlagIsResponse,
       "Bool"},
      {"an empty method with a field", 25, 0, "Bool"},
      {"a bool method without its field", 33, 0, "Empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Should one of these be accepted, ObserverAccepts would go on to dispatch it, which may add a
    // second failure under the same trace.
    EXPECT_FALSE(
        ObserverAccepts(layouts.Build(c.ordinal, c.flags, c.params).bytes));
  }
}

// Checks both directions of the interface the dock calls. Its three methods share one reply shape,
// so a single layout serves them all; the request layout fits methods 1 and 2.
TEST(VdsmMojomTest, ProcessSetupMessagesFollowTheContract) {
  WireLayouts layouts;
  // A name and two arrays of enums, each an 8-byte pointer after the header: 8 + 3 * 8 = 32.
  // Subscribe has a pipe in front of these, which makes its params 40 bytes.
  layouts.Add("Request", 32, "8:string 16:array<enum91> 24:array<enum21>");
  layouts.Add("Reply", 24, "8:array<bool> 16:array<bool>");
  // Requests and replies go through different validators, so each direction has its own predicate
  // for Mismatches.
  auto request_accepted = [](const std::vector<uint8_t>& bytes) {
    Message message = MessageFromBytes(bytes);
    const char* error = nullptr;
    return vdsm::ProcessSetupInterface::ValidateRequest_(message, &error);
  };
  auto reply_accepted = [](const std::vector<uint8_t>& bytes) {
    Message message = MessageFromBytes(bytes);
    const char* error = nullptr;
    return vdsm::ProcessSetupInterface::ValidateResponse_(message, &error);
  };
  for (uint32_t ordinal : {0u, 1u, 2u}) {
    SCOPED_TRACE(ordinal);
    // The flag has to match the direction: replies are built with kFlagIsResponse, requests with
    // kFlagExpectsResponse.
    EXPECT_EQ(layouts.Build(ordinal, Message::kFlagIsResponse, "Reply")
                  .Mismatches(reply_accepted),
              std::vector<std::string>{});
    if (ordinal == 0)
      continue;  // Subscribe carries a pipe: see SubscriptionTheDockSends.
    EXPECT_EQ(layouts.Build(ordinal, Message::kFlagExpectsResponse, "Request")
                  .Mismatches(request_accepted),
              std::vector<std::string>{});
  }
  // The methods end at 2, so a reply for ordinal 3 is refused even though its body is a valid one.
  EXPECT_FALSE(reply_accepted(
      layouts.Build(3, Message::kFlagIsResponse, "Reply").bytes));
}

// Pins the exact bytes of a subscription, pipe included, which the layouts in the test above leave
// out.
TEST(VdsmMojomTest, SubscriptionTheDockSends) {
  CapturingSender sender;
  vdsm::ProcessSetupInterfaceProxy proxy(&sender);
  mojo::PendingRemote<vdsm::ObserverInterface> observer;
  // Has to come before the move below, since it creates the pipe whose one end |observer| then
  // carries. |receiver| holds the other end until the test is over.
  auto receiver = observer.InitWithNewPipeAndPassReceiver();
  proxy.Subscribe(std::move(observer), "power_service",
                  {vdsm::PrimaryEventKind::kBatterySaverMode}, {},
                  base::DoNothing());
  ASSERT_EQ(sender.sent.size(), 1u);
  const Message& message = sender.sent[0];
  // The pipe end travels beside the bytes; the params hold just its index, 0.
  EXPECT_EQ(message.handles().size(), 1u);
  // Offsets from the start of the message: the params begin at 32 and the handle is at 40. The
  // pointer at 48 holds 24 and leads to the name at 72, the one at 56 holds 40 and leads to 96,
  // the one at 64 holds 48 and leads to 112. The name takes 8 + 13 = 21 bytes and the first array
  // 8 + 4 = 12, padded to 24 and 16. An empty array is still written, as a header with size 8 and
  // count 0, and not as a null pointer.
  std::vector<uint8_t> expected = {
      32,  0,   0,   0,   1,   0,   0,   0, 0,   0,   0,   0,   0,   0,
      0,   0,  // header, version 1
      1,   0,   0,   0,   0,   0,   0,   0, 0,   0,   0,   0,   0,   0,
      0,   0,                                // expects a reply
      40,  0,   0,   0,   0,   0,   0,   0,  // params
      0,   0,   0,   0,   0,   0,   0,   0,  // observer: handle 0
      24,  0,   0,   0,   0,   0,   0,   0,  // -> client name
      40,  0,   0,   0,   0,   0,   0,   0,  // -> primary kinds
      48,  0,   0,   0,   0,   0,   0,   0,  // -> secondary kinds
      21,  0,   0,   0,   13,  0,   0,   0, 'p', 'o', 'w', 'e', 'r', '_',
      's', 'e', 'r', 'v', 'i', 'c', 'e', 0, 0,   0,   12,  0,   0,   0,
      1,   0,   0,   0,   28,  0,   0,   0, 0,   0,   0,   0,  // [28]
      8,   0,   0,   0,   0,   0,   0,   0,                    // []
  };
  EXPECT_EQ(message.bytes(), expected);
}

// Bools are packed from the lowest bit up: false, true gives binary 10, the 2 at byte 8 of the
// params. Swapped arguments would give 1, so the test also fixes which bool has which bit.
TEST(VdsmMojomTest, TwoBoolsShareOneByte) {
  CapturingSender sender;
  vdsm::ObserverInterfaceProxy proxy(&sender);
  proxy.OnEvent22(false, true);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].bytes(),
            OneWayBytes(22, {16, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
}

// Shows that ordinal 33 is the notification that ends in OnBatterySaverModeChanged, with its bool
// intact.
TEST(VdsmMojomTest, BatterySaverModeReachesTheObserver) {
  SaverModeRecorder observer;
  // On comes before off, so the recorded list tells the two apart and a constant result could not
  // pass.
  for (int mode : {1, 0}) {
    Message message = MessageFromBytes(
        OneWayBytes(33, {16, 0, 0, 0, 0, 0, 0, 0, mode, 0, 0, 0, 0, 0, 0, 0}));
    const char* error = nullptr;
    // An ASSERT, so that a message that failed its checks is not dispatched.
    ASSERT_TRUE(vdsm::ObserverInterface::ValidateRequest_(message, &error));
    EXPECT_TRUE(
        vdsm::ObserverInterface::Dispatch_(&observer, &message, nullptr));
  }
  // The exact list also rules out a notification that is delivered twice or not at all.
  EXPECT_EQ(observer.modes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace ondrel
