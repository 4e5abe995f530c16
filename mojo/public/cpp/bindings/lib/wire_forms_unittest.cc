// Golden bytes and refusals of the less common wire forms: native structs
// (pickles in byte arrays), big buffers, data-pipe ends, fixed-size
// arrays, versioned structs, and the details a refusal names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/test/scoped_log_capture.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/lib/interface_support.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/test/mojom/test_types.mojom.h"
#include "mojo/test/store_and_run.h"
#include "mojo/test/message_capture.h"

namespace mojo {
namespace {

using test::Bytes;
using test::Put32;
using test::Put64;
using test::mojom::Cargo;
using test::mojom::CargoPtr;

// The byte offsets in the golden and refusal tests follow from these values and their lengths, so
// a change here moves them. maybe_point stays unset, which gives those tests a null optional
// field.
CargoPtr MakeCargo() {
  CargoPtr cargo = Cargo::New();
  cargo->point = {3, "ab"};
  cargo->buffer = mojo_base::BigBuffer(std::vector<uint8_t>{1, 2, 3});
  cargo->fixed = {9, 8, 7, 6};
  cargo->names = {"n"};
  return cargo;
}

// Writes the bare struct with no message header in front, so offset 0 is the struct's own size
// field.
std::vector<uint8_t> Serialize(Cargo* cargo) {
  internal::SerializationContext ctx;
  Cargo::Serialize_(cargo, &ctx);
  return ctx.buffer();
}

// Bytes that pass leave the error's code as an empty string, which CargoRoundTrips checks for.
internal::ValidationError Validate(const std::vector<uint8_t>& bytes) {
  internal::ValidationContext ctx(bytes.data(), bytes.size(), 0);
  Cargo::Validate_(&ctx, 0);
  return ctx.validation_error();
}

// Each pointer is an offset from its own position: the one at 8 holds 48 and leads to 56, the one
// at 120 holds 8 and leads to 128. An array's size field leaves out its padding: the buffer's
// three bytes give 8 + 3 = 11 but take up 16, so the next array starts at 96. The pickle is 4
// bytes of payload size plus 12 of payload, hence 16 elements and a size of 24.
TEST(WireFormsTest, CargoGoldenBytes) {
  CargoPtr cargo = MakeCargo();
  EXPECT_EQ(
      Serialize(cargo.get()),
      Bytes({56, 0, 0, 0, 0, 0, 0, 0,     // header
             48, 0, 0, 0, 0, 0, 0, 0,     // point -> 56
             0, 0, 0, 0, 0, 0, 0, 0,      // maybe_point: null
             16, 0, 0, 0, 0, 0, 0, 0,     // buffer: union size 16, tag 0
             48, 0, 0, 0, 0, 0, 0, 0,     //   -> bytes at 80
             56, 0, 0, 0, 0, 0, 0, 0,     // fixed -> 96
             64, 0, 0, 0, 0, 0, 0, 0,     // names -> 112
             24, 0, 0, 0, 16, 0, 0, 0,    // 56: byte array of the pickle
             12, 0, 0, 0, 3, 0, 0, 0,     //   payload size 12; x = 3
             2, 0, 0, 0, 'a', 'b', 0, 0,  //   label "ab", padded
             11, 0, 0, 0, 3, 0, 0, 0,     // 80: the buffer's bytes
             1, 2, 3, 0, 0, 0, 0, 0,      //
             12, 0, 0, 0, 4, 0, 0, 0,     // 96: fixed array of 4
             9, 8, 7, 6, 0, 0, 0, 0,      //
             16, 0, 0, 0, 1, 0, 0, 0,     // 112: array of 1 string
             8, 0, 0, 0, 0, 0, 0, 0,      //   -> 128
             9, 0, 0, 0, 1, 0, 0, 0,      // 128: "n"
             'n', 0, 0, 0, 0, 0, 0, 0}));
}

TEST(WireFormsTest, CargoRoundTrips) {
  CargoPtr cargo = MakeCargo();
  // MakeCargo leaves this null, so setting it covers an optional pickle that is present.
  cargo->maybe_point = test::PickledPoint{7, "opt"};
  std::vector<uint8_t> bytes = Serialize(cargo.get());
  // Fatal on purpose: the bytes must validate before they are deserialized.
  ASSERT_STREQ(Validate(bytes).code, "");
  std::vector<core::EndpointPtr> handles;
  internal::DeserializationContext ctx(bytes.data(), bytes.size(), &handles);
  Cargo decoded;
  ASSERT_TRUE(Cargo::Deserialize_(&ctx, 0, &decoded));
  EXPECT_EQ(decoded.point, cargo->point);
  EXPECT_EQ(decoded.maybe_point, cargo->maybe_point);
  EXPECT_EQ(decoded.buffer, cargo->buffer);
  EXPECT_EQ(decoded.fixed, cargo->fixed);
  EXPECT_EQ(decoded.names, cargo->names);
}

// Every case patches one spot of a valid Cargo at an offset from CargoGoldenBytes: 8 and 48 are
// the pointers to point and names, 24 and 28 the buffer's size and tag, 60 and 100 the element
// counts of the pickle and the fixed array, 120 the pointer to the first name.
TEST(WireFormsTest, RefusalsNameWhatIsWrong) {
  const struct {
    const char* name;
    void (*mutate)(std::vector<uint8_t>*);
    const char* code;
    const char* detail;
  } cases[] = {
      {"required pointer null", [](auto* b) { Put64(b, 8, 0); },
       "UNEXPECTED_NULL_POINTER", "null field 1 in Cargo"},
      {"required array null", [](auto* b) { Put64(b, 48, 0); },
       "UNEXPECTED_NULL_POINTER", "null field 5 in Cargo"},
      {"null string in an array", [](auto* b) { Put64(b, 120, 0); },
       "UNEXPECTED_NULL_POINTER", "null in array expecting valid pointers"},
      {"fixed-size array one short", [](auto* b) { Put32(b, 100, 3); },
       "UNEXPECTED_ARRAY_HEADER",
       "fixed-size array has wrong number of elements"},
      {"fixed-size array one long",
       [](auto* b) {
         // The size grows along with the count, 8 + 5 = 13, so the header agrees with itself and
         // only the number of elements is wrong. The 13 bytes still fit the 16 the array takes up
         // with its padding.
         Put32(b, 96, 13);
         Put32(b, 100, 5);
       },
       "UNEXPECTED_ARRAY_HEADER",
       "fixed-size array has wrong number of elements"},
      {"big buffer with an unknown tag", [](auto* b) { Put32(b, 28, 1); },
       "UNKNOWN_UNION_TAG", "unknown tag in BigBuffer"},
      {"big buffer missing", [](auto* b) { Put32(b, 24, 0); },
       "UNEXPECTED_NULL_UNION", "null field 3 in Cargo"},
      {"big buffer of the wrong size", [](auto* b) { Put32(b, 24, 8); },
       "INVALID_UNION_SIZE", ""},
      {"pickle array longer than the message",
       [](auto* b) { Put32(b, 60, 4096); }, "UNEXPECTED_ARRAY_HEADER", ""},
  };
  // The temporary CargoPtr lives until the end of this full expression, long enough for Serialize
  // to read through the raw pointer.
  const std::vector<uint8_t> good = Serialize(MakeCargo().get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that one mutation does not carry over into the next.
    std::vector<uint8_t> bad = good;
    c.mutate(&bad);
    internal::ValidationError error = Validate(bad);
    EXPECT_STREQ(error.code, c.code);
    EXPECT_STREQ(error.detail, c.detail);
  }
}

TEST(WireFormsTest, UnknownUnionTagNamesTheUnion) {
  test::mojom::Everything value;
  value.variant = test::mojom::Variant::NewNumber(1);
  value.pair = {"x", "y"};
  internal::SerializationContext ctx;
  test::mojom::Everything::Serialize_(&value, &ctx);
  std::vector<uint8_t> bytes = ctx.buffer();
  // A union starts with its size, and its tag follows 4 bytes later, as with the big buffer's 24
  // and 28 in Cargo.
  constexpr size_t kVariantTag = 112 + 4;
  // Patched after serialization, so the rest of the message stays well formed and the tag alone is
  // at fault.
  Put32(&bytes, kVariantTag, 5);
  internal::ValidationContext v(bytes.data(), bytes.size(), 0);
  EXPECT_FALSE(test::mojom::Everything::Validate_(&v, 0));
  EXPECT_STREQ(v.error(), "UNKNOWN_UNION_TAG");
  EXPECT_STREQ(v.detail(), "unknown tag in Variant");
}

// Version 0 must have exactly its size; a later version at least that.
TEST(WireFormsTest, StructVersionsAndSizes) {
  // Size 24 is refused for version 0 but accepted for version 1, while 8 is too small for both.
  // Version 7 with 32 bytes shows that a later version may be longer.
  const struct {
    uint32_t size;
    uint32_t version;
    bool valid;
  } cases[] = {
      {16, 0, true},  {8, 0, false},  {24, 0, false}, {16, 1, true},
      {24, 1, true},  {8, 1, false},  {32, 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, version "
                                    << c.version);
    // As long as the largest size in the table, so no case is refused for running past the end of
    // the buffer.
    std::vector<uint8_t> bytes(32, 0);
    Put32(&bytes, 0, c.size);
    Put32(&bytes, 4, c.version);
    internal::ValidationContext v(bytes.data(), bytes.size(), 0);
    EXPECT_EQ(test::mojom::Point::Validate_(&v, 0), c.valid);
    if (!c.valid) {
      EXPECT_STREQ(v.error(), "UNEXPECTED_STRUCT_HEADER");
    }
  }
}

TEST(WireFormsTest, DataPipeEndsAreHandles) {
  test::CapturingSender sender;
  test::mojom::StreamerProxy proxy(&sender);
  ScopedDataPipeProducerHandle producer;
  ScopedDataPipeConsumerHandle consumer;
  ASSERT_EQ(CreateDataPipe(0, producer, consumer), MOJO_RESULT_OK);
  proxy.Fill(std::move(producer), "x");
  // Fatal, since sent[0] is read next.
  ASSERT_EQ(sender.sent.size(), 1u);
  Message& message = sender.sent[0];
  EXPECT_EQ(message.handles().size(), 1u);
  EXPECT_FALSE(producer.is_valid());
  size_t params = message.header_size();
  uint32_t index;
  // The params struct has an 8-byte header, so its first field is at params + 8. A handle is
  // written there as an index into the message's handles, and 0 is the one attached.
  memcpy(&index, message.bytes().data() + params + 8, 4);
  EXPECT_EQ(index, 0u);
  internal::ValidationError error;
  EXPECT_TRUE(test::mojom::Streamer::ValidateRequest_(message, &error));

  // The producer is required: no handle is refused, naming the field.
  std::vector<uint8_t> bytes = message.bytes();
  // All ones is the index that means no handle. The patch goes into a copy of the bytes, so
  // |message| keeps its own.
  Put32(&bytes, params + 8, 0xFFFFFFFF);
  EXPECT_FALSE(test::mojom::Streamer::ValidateRequest_(
      test::MessageFromBytes(bytes), &error));
  EXPECT_STREQ(error.code, "UNEXPECTED_INVALID_HANDLE");
  EXPECT_STREQ(error.detail, "null field 1 in Streamer_Fill_Params");
}

// Carry sends its cargo straight back and counts the call, so a test can see both what survived
// the trip and whether a request reached the implementation at all. Drain and Fill drop what they
// are given and exist only to satisfy the interface.
class CarryingStreamer : public test::mojom::Streamer {
 public:
  void Drain(ScopedDataPipeConsumerHandle, DrainCallback) override {}
  void Fill(ScopedDataPipeProducerHandle, const std::string&) override {}
  void Carry(CargoPtr cargo, CarryCallback callback) override {
    ++calls;
    std::move(callback).Run(std::move(cargo));
  }
  int calls = 0;
};

// Sends a good cargo first, to show that the pipe works and that the later disconnect comes from
// the bad one. Both ends live on this thread, so the run loops are what move the messages.
TEST(WireFormsTest, RefusedPickleClosesThePipe) {
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  CarryingStreamer impl;
  Remote<test::mojom::Streamer> remote;
  Receiver<test::mojom::Streamer> receiver(&impl,
                                           remote.BindNewPipeAndPassReceiver());
  // A good cargo comes back whole.
  CargoPtr back;
  {
    base::RunLoop loop;
    remote->Carry(MakeCargo(),
                  test::StoreAndRun<CargoPtr>(&back, loop.QuitClosure()));
    loop.Run();
  }
  // Fatal, since |back| is dereferenced next.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->point.label, "ab");

  // One whose pickle the reader refuses passes validation, fails to read,
  // and closes the pipe.
  base::test::ScopedLogCapture log;
  CargoPtr bad = MakeCargo();
  // The array header around the pickle stays correct, so validation finds nothing wrong; the value
  // is turned down only when the pickle is read.
  bad->point.x = -1;
  base::RunLoop loop;
  // Set before the call, so the handler is in place when the pipe closes; it is what ends the
  // loop, as no reply comes.
  remote.set_disconnect_handler(loop.QuitClosure());
  // The reply callback must not run: a refused request gets a disconnect, not an answer.
  remote->Carry(std::move(bad), base::BindOnce([](CargoPtr) { FAIL(); }));
  loop.Run();
  // Still the one call from the good cargo: the refused one never got to Carry.
  EXPECT_EQ(impl.calls, 1);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "deserialisation failure for "
                           "'mojo.test.mojom.Streamer' method 2"));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Rejected message: DESERIALIZATION_FAILED"));
}

}  // namespace
}  // namespace mojo
