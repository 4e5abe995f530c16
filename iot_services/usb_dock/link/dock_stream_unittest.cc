#include "iot_services/usb_dock/link/dock_stream.h"

#include <algorithm>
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

// The piece that completes a message the room was made for may carry the
// next message's first bytes: the room is not doubled for them, and once
// the message is consumed the little that is left does not keep the room.
TEST(StreamBufferTest, CompletingAMessageNeitherDoublesNorKeepsTheRoom) {
  constexpr size_t kMessage = 1 << 20;
  const struct {
    const char* name;
    size_t next;   // Bytes of the next message behind the first.
    size_t piece;  // The stream arrives in pieces of this size.
    bool in_place;
  } kCases[] = {
      {"nothing behind it", 0, 4088, true},
      {"a lone byte behind it", 1, 4088, true},
      {"the completing frame full of the next message", 4000, 4088, true},
      {"a piece larger than a frame", 100000, 65536, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string stream =
        std::string(kMessage, 'm') + std::string(c.next, 'n');
    StreamBuffer buffer;
    buffer.Append(stream.substr(0, c.piece));
    buffer.Reserve(kMessage);
    const char* const front = buffer.view().data();
    for (size_t offset = c.piece; offset < stream.size(); offset += c.piece) {
      buffer.Append(stream.substr(offset, c.piece));
    }
    ASSERT_EQ(buffer.view(), stream);
    if (c.in_place) {
      EXPECT_EQ(buffer.view().data(), front);
    }
    EXPECT_LT(buffer.capacity(), kMessage + std::max<size_t>(c.next, 4096) +
                                     kMessage / 2)
        << "doubled";

    buffer.Consume(kMessage);
    EXPECT_EQ(buffer.view(), std::string(c.next, 'n'));
    EXPECT_LE(buffer.capacity(), std::max<size_t>(4 * c.next, 4096));
  }
}

// Many messages in one piece are consumed one by one without the rest
// being moved for each: the front stays put while most of the piece is
// still to come.
TEST(StreamBufferTest, ConsumingPartOfAPieceDoesNotMoveTheRest) {
  StreamBuffer buffer;
  buffer.Append(std::string(100000, 'x'));
  const char* const front = buffer.view().data();
  buffer.Consume(1000);
  EXPECT_EQ(buffer.view().data(), front + 1000);
  EXPECT_EQ(buffer.size(), 99000u);
}

}  // namespace
}  // namespace ondrel
