// Golden bytes of the encoding and the validator's verdict on malformed
// messages.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/lib/interface_support.h"
#include "mojo/test/fake_responder.h"
#include "mojo/test/message_capture.h"
#include "mojo/test/mojom/test_types.mojom.h"

namespace mojo {
namespace {

using test::mojom::Color;
using test::mojom::Everything;
using test::mojom::Packing;

using test::Bytes;
using test::Put32;

TEST(SerializationTest, PackingFillsHolesAndSharesBoolBytes) {
  // The three bools share the byte at offset 8: a is bit 0, the false one bit 1 and e bit 2, so
  // 0x01 | 0x04 gives 0x05. The int8 -2 follows as 0xfe, two bytes of padding align f to offset
  // 12, and b starts at 16 although it is declared second. The string's header counts its own 8
  // bytes plus 2 characters, 10 in all, while the zeros after "hi" only pad to the next multiple
  // of 8.
  Packing packing(true, 0x1122334455667788, false, -2, true, 0x01020304, "hi");
  internal::SerializationContext ctx;
  Packing::Serialize_(&packing, &ctx);
  EXPECT_EQ(ctx.buffer(),
            Bytes({32, 0, 0, 0, 0, 0, 0, 0,                  // header
                   0x05, 0xfe, 0, 0, 0x04, 0x03, 0x02, 0x01,  // a|e, d, f
                   0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // b
                   8, 0, 0, 0, 0, 0, 0, 0,     // g: pointer to the string
                   10, 0, 0, 0, 2, 0, 0, 0,    // string header
                   'h', 'i', 0, 0, 0, 0, 0, 0}));
}

using test::CapturingResponder;
using test::CapturingSender;

// Answers inside Read itself, so a test can look at the captured response as soon as Dispatch_
// returns.
class FakeStream : public test::mojom::ResponseStream {
 public:
  void Read(ReadCallback callback) override {
    std::move(callback).Run("ab", 1);
  }
};

// Reads the size field that opens the params struct, right after the message header. It covers
// only that struct, so strings and arrays it points to don't count. The message must hold at least
// 4 bytes past its header.
uint32_t ParamsSize(const Message& message) {
  uint32_t size;
  memcpy(&size, message.bytes().data() + message.header_size(), 4);
  return size;
}

// A params struct is an 8-byte header plus its fields, rounded up to a multiple of 8. Methods
// without arguments therefore give 8, and Run gives 16 because its array is one 8-byte pointer
// however many strings it holds.
TEST(SerializationTest, DebugCommandParamsSizes) {
  CapturingSender sender;
  test::mojom::ResponderProxy proxy(&sender);
  proxy.GetTimeout(base::BindOnce([](uint32_t) {}));
  proxy.GetUsage(base::BindOnce([](const std::string&) {}));
  proxy.Run({"usb_dock", "status"},
            base::BindOnce([](PendingRemote<test::mojom::ResponseStream>) {}));
  ASSERT_EQ(sender.sent.size(), 3u);
  EXPECT_EQ(ParamsSize(sender.sent[0]), 8u);
  EXPECT_EQ(ParamsSize(sender.sent[1]), 8u);
  EXPECT_EQ(ParamsSize(sender.sent[2]), 16u);
  for (const Message& m : sender.sent) {
    EXPECT_EQ(m.header_size(), 32u);
    EXPECT_EQ(m.flags(), Message::kFlagExpectsResponse);
  }

  // The same messages, dispatched, produce responses of the quoted sizes.
  test::FakeResponder impl;
  std::vector<Message> responses;
  // Each captured request is validated before it is dispatched, since decoding relies on the
  // checks that validation makes. Both ASSERTs stop the test early, because the indexed checks
  // below need all three responses.
  for (Message& m : sender.sent) {
    internal::ValidationError error;
    ASSERT_TRUE(test::mojom::Responder::ValidateRequest_(m, &error))
        << error.code;
    ASSERT_TRUE(test::mojom::Responder::Dispatch_(
        &impl, &m, std::make_unique<CapturingResponder>(&responses)));
  }
  // Nothing waits or pumps tasks here, so the fake has to reply within Dispatch_. Each response is
  // 16 bytes: an 8-byte header and one 8-byte slot, which for GetTimeout is a 4-byte integer plus
  // padding.
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(ParamsSize(responses[0]), 16u);
  EXPECT_EQ(ParamsSize(responses[1]), 16u);
  EXPECT_EQ(ParamsSize(responses[2]), 16u);
  for (Message& m : responses) {
    internal::ValidationError error;
    EXPECT_TRUE(test::mojom::Responder::ValidateResponse_(m, &error))
        << error.code;
    EXPECT_EQ(m.flags(), Message::kFlagIsResponse);
  }

  FakeStream stream;
  CapturingSender stream_sender;
  test::mojom::ResponseStreamProxy stream_proxy(&stream_sender);
  stream_proxy.Read(base::BindOnce([](const std::string&, int32_t) {}));
  EXPECT_EQ(ParamsSize(stream_sender.sent[0]), 8u);
  std::vector<Message> read_responses;
  ASSERT_TRUE(test::mojom::ResponseStream::Dispatch_(
      &stream, &stream_sender.sent[0],
      std::make_unique<CapturingResponder>(&read_responses)));
  // 8 bytes of header, 8 for the string pointer, 4 for the int32 and 4 of padding make 24.
  EXPECT_EQ(ParamsSize(read_responses[0]), 24u);
}

// Pins the whole 80-byte message. The malformed-message tests patch this same request by offset:
// params at 32, array pointer at 40, array header at 48, string pointer at 56 and string header at
// 64. A change in layout here means those offsets must move too. Pointers are relative to their
// own field, so the 8 stored at 40 leads to 48.
TEST(SerializationTest, RunRequestGoldenBytes) {
  CapturingSender sender;
  test::mojom::ResponderProxy proxy(&sender);
  proxy.Run({"a"},
            base::BindOnce([](PendingRemote<test::mojom::ResponseStream>) {}));
  EXPECT_EQ(sender.sent[0].bytes(),
            Bytes({32, 0, 0, 0, 1, 0, 0, 0,  // header v1
                   0, 0, 0, 0, 2, 0, 0, 0,   // interface 0, method 2
                   1, 0, 0, 0, 0, 0, 0, 0,   // expects response
                   0, 0, 0, 0, 0, 0, 0, 0,   // request id
                   16, 0, 0, 0, 0, 0, 0, 0,  // params header
                   8, 0, 0, 0, 0, 0, 0, 0,   // -> array
                   16, 0, 0, 0, 1, 0, 0, 0,  // array of 1 pointer
                   8, 0, 0, 0, 0, 0, 0, 0,   // -> string
                   9, 0, 0, 0, 1, 0, 0, 0,   // string "a"
                   'a', 0, 0, 0, 0, 0, 0, 0}));
}

// Leaves s unset on purpose, so that the round-trip test can see its default. The offsets and the
// search for BLUE in the validation test also depend on the values and layout of this struct.
Everything MakeEverything() {
  Everything value;
  value.flag = true;
  value.i8 = -8;
  value.u8 = 8;
  value.i16 = -16;
  value.u16 = 16;
  value.i32 = -32;
  value.u32 = 32;
  value.i64 = -64;
  value.u64 = 64;
  value.f = 1.5f;
  value.d = 2.25;
  value.maybe_s = "maybe";
  value.ints = {1, 2, 3};
  // Nine bits, one more than a byte holds, so the packed array needs a second byte for the last
  // one.
  value.bits = {true, false, true, true, false, false, false, false, true};
  value.pair = {"x", "y"};
  value.points.push_back(test::mojom::Point::New(1, 2));
  // A null element among the points has to survive encoding, validation and decoding.
  value.points.push_back(nullptr);
  value.counts = {{"one", 1}, {"two", 2}};
  value.color = Color::BLUE;
  value.variant = test::mojom::Variant::NewInner(
      test::mojom::Inner::NewText("deep"));
  value.maybe_variant = test::mojom::Variant::NewPoint(
      test::mojom::Point::New(3, 4));
  value.ticks = base::TimeTicks::FromInternalValue(123456);
  base::Value::Dict dict;
  dict.Set("list", base::Value(base::Value::List()));
  dict.Set("number", base::Value(5));
  value.value = base::Value(std::move(dict));
  return value;
}

TEST(SerializationTest, EveryTypeRoundTrips) {
  Everything original = MakeEverything();
  EXPECT_EQ(original.s, "default");  // Field defaults apply.
  // The clone, not the original, is encoded below, so the final comparison covers Clone,
  // Serialize_ and Deserialize_ in one chain.
  auto copy = original.Clone();
  EXPECT_TRUE(copy->Equals(original));

  internal::SerializationContext ctx;
  Everything::Serialize_(copy.get(), &ctx);
  // The buffer holds a bare struct with no message header, so validation and decoding both start
  // at offset 0. The handle count is 0 because the value carries none.
  internal::ValidationContext validation(ctx.buffer().data(),
                                         ctx.buffer().size(), 0);
  ASSERT_TRUE(Everything::Validate_(&validation, 0)) << validation.error();
  std::vector<core::EndpointPtr> handles;
  internal::DeserializationContext decode(ctx.buffer().data(),
                                          ctx.buffer().size(), &handles);
  Everything decoded;
  ASSERT_TRUE(Everything::Deserialize_(&decode, 0, &decoded));
  EXPECT_TRUE(decoded.Equals(original));
  // These fields are also read directly, so the test does not rest on Equals alone.
  EXPECT_EQ(decoded.variant->get_inner()->get_text(), "deep");
  EXPECT_EQ(decoded.ticks.ToInternalValue(), 123456);
  EXPECT_EQ(*decoded.value->GetDict().FindInt("number"), 5);
}

TEST(EnumTest, SparseValuesCheckedAndPrintedByName) {
  // The values 0, 5 and 6 are known. Raw 1 lies between the minimum and maximum yet is unknown, so
  // a plain range check would not be enough; 7 lies just past the maximum.
  const struct {
    int32_t raw;
    bool known;
    const char* text;
  } cases[] = {
      {0, true, "RED"},
      {1, false, "Unknown Color value: 1"},
      {5, true, "GREEN"},
      {6, true, "BLUE"},
      {7, false, "Unknown Color value: 7"},
  };
  for (const auto& c : cases) {
    Color color = static_cast<Color>(c.raw);
    EXPECT_EQ(IsKnownEnumValue(color), c.known) << c.raw;
    std::ostringstream os;
    os << color;
    EXPECT_EQ(os.str(), c.text);
  }
  EXPECT_EQ(static_cast<int32_t>(Color::kMinValue), 0);
  EXPECT_EQ(static_cast<int32_t>(Color::kMaxValue), 6);
}

// A valid Run request that each case below breaks in one way.
std::vector<uint8_t> RunRequest() {
  CapturingSender sender;
  test::mojom::ResponderProxy proxy(&sender);
  proxy.Run({"a"},
            base::BindOnce([](PendingRemote<test::mojom::ResponseStream>) {}));
  return sender.sent[0].bytes();
}

// Writes a relative pointer that points |back| bytes before its field.
void PutBackwardPointer(std::vector<uint8_t>* bytes, size_t field,
                        uint64_t back) {
  // Unsigned negation wraps modulo 2^64, so adding the result to the field's offset steps
  // backwards: at field 40 with back 16 the sum wraps round to 24.
  uint64_t relative = -back;
  memcpy(bytes->data() + field, &relative, 8);
}

TEST(ValidationTest, MalformedRequestsAreRejected) {
  // Each entry changes one value of the 80-byte request. Put32 at a pointer sets only its low
  // half, which is enough because the high half is already zero. Some arithmetic: pointer 12 at
  // offset 40 lands on 52, not a multiple of 8; two elements need 8 + 16 = 24 bytes where the
  // array header says 16; stepping 8 back from 56 lands on the array header at 48, which is
  // already claimed.
  const struct {
    const char* name;
    void (*mutate)(std::vector<uint8_t>*);
    const char* error;
  } cases[] = {
      {"params struct too small", [](auto* b) { Put32(b, 32, 8); },
       "UNEXPECTED_STRUCT_HEADER"},
      {"params struct too large for version 0",
       [](auto* b) { Put32(b, 32, 24); }, "UNEXPECTED_STRUCT_HEADER"},
      {"null array", [](auto* b) { Put32(b, 40, 0); },
       "UNEXPECTED_NULL_POINTER"},
      {"pointer outside the message", [](auto* b) { Put32(b, 40, 4096); },
       "ILLEGAL_POINTER"},
      {"misaligned pointer", [](auto* b) { Put32(b, 40, 12); },
       "MISALIGNED_OBJECT"},
      {"pointer backwards", [](auto* b) { PutBackwardPointer(b, 40, 16); },
       "ILLEGAL_POINTER"},
      {"array header short of its elements", [](auto* b) { Put32(b, 48, 12); },
       "UNEXPECTED_ARRAY_HEADER"},
      {"array claims more elements", [](auto* b) { Put32(b, 52, 2); },
       "UNEXPECTED_ARRAY_HEADER"},
      {"null string element", [](auto* b) { Put32(b, 56, 0); },
       "UNEXPECTED_NULL_POINTER"},
      {"string overlapping the array",
       [](auto* b) { PutBackwardPointer(b, 56, 8); }, "ILLEGAL_POINTER"},
      {"string longer than the message", [](auto* b) { Put32(b, 68, 100); },
       "UNEXPECTED_ARRAY_HEADER"},
      {"one-way flags on a method with a response",
       [](auto* b) { Put32(b, 16, 0); }, "MESSAGE_HEADER_MISSING_REQUEST_ID"},
      {"response flag on a request", [](auto* b) { Put32(b, 16, 2); },
       "MESSAGE_HEADER_MISSING_REQUEST_ID"},
      {"unknown ordinal", [](auto* b) { Put32(b, 12, 3); }, "UNKNOWN_METHOD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = RunRequest();
    c.mutate(&bytes);
    Message message = test::MessageFromBytes(bytes);
    internal::ValidationError error;
    // The && means an error code is filled in only if the header check passes first. A case
    // belongs in this table only if its header is still well formed; broken headers are tested
    // separately below.
    bool valid = message.HasValidHeader() &&
                 test::mojom::Responder::ValidateRequest_(message, &error);
    EXPECT_FALSE(valid);
    EXPECT_STREQ(error.code, c.error);
  }
}

// HasValidHeader gives only a yes or no, so these cases carry no error code. Size, version and
// flags sit at offsets 0, 4 and 16. Version 1 needs 32 bytes, so 24 is refused, and flags 3 sets
// the request bit 1 and the response bit 2 together.
TEST(ValidationTest, MalformedHeadersAreRejected) {
  const struct {
    const char* name;
    void (*mutate)(std::vector<uint8_t>*);
  } cases[] = {
      {"header size beyond the message", [](auto* b) { Put32(b, 0, 4096); }},
      {"version 0 with a request id", [](auto* b) { Put32(b, 4, 0); }},
      {"version 1 of the wrong size", [](auto* b) { Put32(b, 0, 24); }},
      {"request and response at once", [](auto* b) { Put32(b, 16, 3); }},
      {"truncated", [](auto* b) { b->resize(16); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = RunRequest();
    c.mutate(&bytes);
    EXPECT_FALSE(test::MessageFromBytes(bytes).HasValidHeader());
  }
}

TEST(ValidationTest, EnumsUnionsMapsHandlesAndDepth) {
  Everything base = MakeEverything();
  internal::SerializationContext ctx;
  Everything::Serialize_(&base, &ctx);
  const std::vector<uint8_t> good = ctx.buffer();

  // Returns the error as a std::string copy, because the context it comes from dies with the call.
  auto validate = [](const std::vector<uint8_t>& bytes, size_t handles) {
    internal::ValidationContext v(bytes.data(), bytes.size(), handles);
    Everything::Validate_(&v, 0);
    return std::string(v.error());
  };
  // The untouched buffer has to pass first, or a failure below could not be put down to the
  // patched value.
  ASSERT_EQ(validate(good, 0), "");

  // Enum value outside the sparse set.
  {
    std::vector<uint8_t> bad = good;
    int32_t blue = static_cast<int32_t>(Color::BLUE);
    int32_t unknown = 3;
    size_t found = 0;
    // Scans the struct's 4-byte words for the first equal to BLUE, which is 6. Starting at 8 skips
    // the struct header and leaves 0 free to mean not found. MakeEverything gives no other inline
    // field the value 6, and pointers are multiples of 8, so the match is the color.
    for (size_t i = 8; i + 4 <= 8 + Everything::kEncodedSize_; i += 4) {
      if (!found && memcmp(bad.data() + i, &blue, 4) == 0)
        found = i;
    }
    ASSERT_NE(found, 0u);
    memcpy(bad.data() + found, &unknown, 4);
    EXPECT_EQ(validate(bad, 0), "UNKNOWN_ENUM_VALUE");
  }

  // Unions and maps, at the offsets the packing rules give them.
  {
    // Byte offsets inside the encoded Everything, valid only while its field layout stays the
    // same. A union is stored inline with its size first and its tag 4 bytes later, and a size of
    // 0 marks it null.
    constexpr size_t kVariant = 112;
    constexpr size_t kCounts = 104;
    auto follow = [](const std::vector<uint8_t>& b, size_t field) {
      uint64_t relative;
      memcpy(&relative, b.data() + field, 8);
      return field + relative;
    };
    const struct {
      const char* name;
      size_t offset;  // 0: the key array of the map.
      uint32_t value;
      const char* error;
    } cases[] = {
        {"union of the wrong size", kVariant, 8, "INVALID_UNION_SIZE"},
        {"unknown union tag", kVariant + 4, 99, "UNKNOWN_UNION_TAG"},
        {"null union not nullable", kVariant, 0, "UNEXPECTED_NULL_UNION"},
        {"map arrays of different lengths", 0, 1,
         "DIFFERENT_SIZED_ARRAYS_IN_MAP"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<uint8_t> bad = good;
      // For the map, follows the counts pointer to the map struct, skips its 8-byte header to the
      // key array pointer, follows that, and adds 4 to reach the element count. Writing 1 there
      // leaves one key against two values.
      size_t at = c.offset ? c.offset : follow(bad, follow(bad, kCounts) + 8) + 4;
      Put32(&bad, at, c.value);
      EXPECT_EQ(validate(bad, 0), c.error);
    }
  }

  // A tree nested deeper than the limit is refused.
  {
    test::mojom::TreePtr root = test::mojom::Tree::New();
    test::mojom::Tree* node = root.get();
    // Builds a single chain of 150 nodes below the root. Encoding it has to succeed, as the depth
    // limit is tested in Validate_.
    for (int i = 0; i < 150; ++i) {
      node->children.push_back(test::mojom::Tree::New());
      node = node->children.back().get();
    }
    internal::SerializationContext deep;
    test::mojom::Tree::Serialize_(root.get(), &deep);
    internal::ValidationContext v(deep.buffer().data(), deep.buffer().size(),
                                  0);
    EXPECT_FALSE(test::mojom::Tree::Validate_(&v, 0));
    EXPECT_STREQ(v.error(), "MAX_RECURSION_DEPTH");
  }
}

TEST(ValidationTest, HandlesMustBeValidAndInOrder) {
  MessagePipe pipe_a, pipe_b;
  test::mojom::Carrier carrier;
  // Only one end of each pipe moves into the carrier. The encoded struct then holds indices into
  // the context's handle list, 0 for the pipe and 1 for the receiver.
  carrier.pipe = std::move(pipe_a.handle0);
  carrier.echo_receiver =
      PendingReceiver<test::mojom::Echo>(std::move(pipe_b.handle0));
  internal::SerializationContext ctx;
  test::mojom::Carrier::Serialize_(&carrier, &ctx);
  ASSERT_EQ(ctx.handles().size(), 2u);
  const std::vector<uint8_t> good = ctx.buffer();
  // Validation sees only the number of handles, not the handles themselves, so passing 1 instead
  // of 2 is enough to put the receiver's index out of range.
  auto validate = [](std::vector<uint8_t> bytes, size_t handles) {
    internal::ValidationContext v(bytes.data(), bytes.size(), handles);
    test::mojom::Carrier::Validate_(&v, 0);
    return std::string(v.error());
  };
  EXPECT_EQ(validate(good, 2), "");
  EXPECT_EQ(validate(good, 1), "ILLEGAL_HANDLE");  // Index beyond the list.
  std::vector<uint8_t> swapped = good;
  // pipe (index 0) sits first in the struct, the receiver (index 1) later.
  uint32_t first, second;
  memcpy(&first, swapped.data() + 8, 4);
  size_t receiver_at = 0;
  // Finds the receiver by its encoded index 1, starting after the pipe's slot at offset 8. There
  // is no break, so the last matching word wins.
  for (size_t i = 12; i < good.size(); i += 4) {
    uint32_t v;
    memcpy(&v, good.data() + i, 4);
    if (v == 1)
      receiver_at = i;
  }
  ASSERT_EQ(first, 0u);
  ASSERT_NE(receiver_at, 0u);
  memcpy(&second, swapped.data() + receiver_at, 4);
  // After the swap the fields read 1 and then 0. Both indices are in range, but they must increase
  // in field order, which also keeps two fields from claiming the same handle.
  memcpy(swapped.data() + 8, &second, 4);
  memcpy(swapped.data() + receiver_at, &first, 4);
  EXPECT_EQ(validate(swapped, 2), "ILLEGAL_HANDLE");  // Out of order.
}

}  // namespace
}  // namespace mojo
