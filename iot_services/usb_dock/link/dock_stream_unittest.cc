#include "iot_services/usb_dock/link/dock_stream.h"

#include <string>

#include "gtest/gtest.h"

namespace ondrel {
namespace {

// A message that arrives in many pieces is gathered where room was made
// for it, never moved as it grows.
TEST(StreamBufferTest, ReservedRoomTakesThePiecesInPlace) {
  StreamBuffer buffer;
  buffer.Append("abc");
  buffer.Reserve(10003);
  EXPECT_GE(buffer.capacity(), 10003u);
  const char* const front = buffer.view().data();
  std::string expected = "abc";
  for (int i = 0; i < 100; ++i) {
    const std::string piece(100, static_cast<char>('a' + i % 26));
    buffer.Append(piece);
    expected += piece;
  }
  EXPECT_EQ(buffer.view().data(), front);
  EXPECT_EQ(buffer.view(), expected);
}

// What is left of a consumed message moves to the front of the room made.
TEST(StreamBufferTest, ReserveKeepsWhatIsLeft) {
  StreamBuffer buffer;
  buffer.Append("abcdef");
  buffer.Consume(4);
  buffer.Reserve(1000);
  EXPECT_EQ(buffer.view(), "ef");
  EXPECT_GE(buffer.capacity(), 1000u);
  buffer.Append("gh");
  EXPECT_EQ(buffer.view(), "efgh");
}

// An emptied buffer holds no memory, whether cleared or consumed.
TEST(StreamBufferTest, EmptyingGivesTheMemoryBack) {
  StreamBuffer cleared;
  cleared.Append(std::string(100000, 'x'));
  cleared.Clear();
  EXPECT_LT(cleared.capacity(), 100u);

  StreamBuffer consumed;
  consumed.Append(std::string(100000, 'x'));
  consumed.Consume(100000);
  EXPECT_TRUE(consumed.empty());
  EXPECT_LT(consumed.capacity(), 100u);
}

}  // namespace
}  // namespace ondrel
