// The factory-reset service's wire contract: the bytes its observers rely on
// and the messages the bindings must refuse.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "iot_services/fdr/mojom/fdr.mojom.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "mojo/test/message_capture.h"

namespace ondrel::iot::fdr::mojom {
namespace {

using mojo::Message;
using mojo::test::CapturingSender;
using mojo::test::Bytes;
using mojo::test::MessageFromBytes;
using mojo::test::OneWayBytes;

// Calls go through the real proxies into a sender that only records, so each byte table is matched
// against what the generated code wrote. The handler ids and struct sizes are fixed here: changing
// a method's order or its parameters shows up as a byte difference.
TEST(FdrMojomTest, GoldenBytes) {
  CapturingSender sender;
  FdrObserverProxy observer(&sender);
  observer.OnFdrStateChanged(FdrState::kCountdown);
  FdrServiceProxy service(&sender);
  mojo::MessagePipe pipe;
  service.AddObserver(
      mojo::PendingRemote<FdrObserver>(std::move(pipe.handle0), 0));
  service.PerformFdr();
  // Must be an ASSERT: the lines below index sent[0] to sent[2], and a shorter vector would be
  // read past its end.
  ASSERT_EQ(sender.sent.size(), 3u);

  EXPECT_EQ(sender.sent[0].bytes(),
            Bytes({24, 0, 0, 0, 0, 0, 0, 0,   // header v0
                   0, 0, 0, 0, 0, 0, 0, 0,    // interface 0, method 0
                   0, 0, 0, 0, 0, 0, 0, 0,    // one-way
                   16, 0, 0, 0, 0, 0, 0, 0,   // params
                   2, 0, 0, 0, 0, 0, 0, 0})); // state
  EXPECT_EQ(sender.sent[1].bytes(),
            Bytes({24, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 0, 0, 0, 0, 0,
                   16, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 0, 0, 0, 0, 0}));  // handle 0, version 0
  // The params carry just the index 0; the pipe end itself travels in the message's handle list,
  // so both have to be checked.
  EXPECT_EQ(sender.sent[1].handles().size(), 1u);
  EXPECT_EQ(sender.sent[2].bytes(),
            Bytes({24, 0, 0, 0, 0, 0, 0, 0,
                   0, 0, 0, 0, 1, 0, 0, 0,    // method 1
                   0, 0, 0, 0, 0, 0, 0, 0,
                   8, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(FdrMojomTest, StatesAboveResetStartingAreRefused) {
  const struct {
    int state;
    bool valid;
  } cases[] = {{0, true}, {3, true}, {4, false}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    std::vector<uint8_t> bytes =
        OneWayBytes(0, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Offset 32 skips the 24-byte message header and the 8-byte params header, the slot where
    // GoldenBytes finds the state. Copying the raw int lets -1 arrive as FF FF FF FF.
    memcpy(bytes.data() + 32, &c.state, 4);
    Message message = MessageFromBytes(bytes);
    // Starting from an empty string lets the valid cases prove that the validator leaves the error
    // untouched.
    const char* error = "";
    EXPECT_EQ(FdrObserver::ValidateRequest_(message, &error), c.valid);
    EXPECT_STREQ(error, c.valid ? "" : "UNKNOWN_ENUM_VALUE");
  }
}

TEST(FdrMojomTest, MalformedServiceRequestsAreRefused) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"observer without a pipe",
       OneWayBytes(0, {16, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0,
                     0}),
       "UNEXPECTED_INVALID_HANDLE"},
      {"observer pipe not in the message",
       OneWayBytes(0, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "ILLEGAL_HANDLE"},
      {"reset request with parameters",
       OneWayBytes(1, {16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "UNEXPECTED_STRUCT_HEADER"},
      {"reset request without its params struct", OneWayBytes(1, {}),
       "ILLEGAL_MEMORY_RANGE"},
      {"ordinal beyond the interface", OneWayBytes(2, {8, 0, 0, 0, 0, 0, 0, 0}),
       "UNKNOWN_METHOD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Message message = MessageFromBytes(c.bytes);
    const char* error = "";
    // If the header check failed, the validator would be skipped and error would stay empty,
    // failing the comparison below. So each case needs a good header and must be refused by the
    // validator itself.
    EXPECT_FALSE(message.HasValidHeader() &&
                 FdrService::ValidateRequest_(message, &error));
    EXPECT_STREQ(error, c.error);
  }
}

}  // namespace
}  // namespace ondrel::iot::fdr::mojom
