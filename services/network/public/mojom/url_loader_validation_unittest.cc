// What the validators of the network interfaces accept and refuse: the
// response head's versions and required fields, union tags, enum ranges,
// the body-pipe handle, and the replies' layout.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/test/message_capture.h"
#include "services/network/public/mojom/data_pipe_getter.mojom.h"
#include "services/network/public/mojom/url_loader.mojom.h"
#include "services/network/test/test_responses.h"

namespace network {
namespace {

using mojo::internal::ValidationError;
using mojo::test::Put32;
using mojo::test::Put64;

// The head's pointer fields (offsets in the struct), as the packing rules
// lay them out.
constexpr size_t kHeadPointers[] = {8,   16,  24,  32,  40,  80,  88,  96,
                                    104, 120, 128, 136, 152, 168, 176, 184,
                                    192, 200, 216, 224, 240, 248};
// OnResponseHead: message header (24), params (16), then the head.
constexpr size_t kHead = 40;

// Reads in host byte order, and goes through memcpy because an offset into a byte vector need not
// be aligned for a uint64_t. The offset is not checked, so the caller must leave 8 readable bytes
// after it.
uint64_t Get64(const std::vector<uint8_t>& bytes, size_t offset) {
  uint64_t value;
  memcpy(&value, bytes.data() + offset, 8);
  return value;
}

// Pointers in a message are stored as distances from their own position, so the target is the
// field's offset plus its value. The params pointer at 32 holds 8, which gives 40, the start of
// the head. A null field holds 0 and would yield the field itself, so use this only on pointers
// known to be set.
size_t Follow(const std::vector<uint8_t>& bytes, size_t field) {
  return field + Get64(bytes, field);
}

// Sends the head through the real proxy into a capturing sender, so the tests start from bytes the
// serializer itself produced. Only the bytes are returned; handles of the captured message stay
// behind.
std::vector<uint8_t> ResponseHeadMessage(mojom::ResponseHeadPtr head) {
  mojo::test::CapturingSender sender;
  mojom::URLLoaderClientProxy proxy(&sender);
  proxy.OnResponseHead(std::move(head));
  return sender.sent[0].bytes();
}

// Rebuilds a message from bytes and returns what the request validator reported; an empty code
// means it was accepted. The bytes come by value, so a caller can go on changing its own copy.
ValidationError ValidateClientMessage(std::vector<uint8_t> bytes,
                                      size_t handles = 0) {
  mojo::core::RawMessage raw;
  raw.bytes = std::move(bytes);
  // One end of a new message pipe stands for each handle. The bytes refer to handles by index, so
  // what counts for these tests is how many there are.
  for (size_t i = 0; i < handles; ++i)
    raw.handles.push_back(mojo::core::Endpoint::CreatePair().first);
  mojo::Message message(std::move(raw));
  ValidationError error;
  // The function returns a value, which rules out ASSERT_TRUE; a bad header is recorded as a
  // failure and validation still runs.
  EXPECT_TRUE(message.HasValidHeader());
  mojom::URLLoaderClient::ValidateRequest_(message, &error);
  return error;
}

// The struct header holds the size in its first four bytes and the version in the next four. Each
// case patches a fresh copy of one good message, so the refusals stem from the patched words
// alone.
TEST(UrlLoaderValidationTest, ResponseHeadSizeFollowsItsVersion) {
  const std::vector<uint8_t> good =
      ResponseHeadMessage(test::MakeResponseHead());
  ASSERT_STREQ(ValidateClientMessage(good).code, "");
  // Ties kHead to the real layout: 24 bytes of message header and 8 of struct header put the
  // params pointer at 32. If the layout moved, the patches below would hit other fields.
  ASSERT_EQ(Follow(good, 32), kHead);

  // Version 0 must be exactly 256 bytes.
  std::vector<uint8_t> short_head = good;
  // The version word stays 0, so 248 fails against the exact size of 256.
  Put32(&short_head, kHead, 248);
  EXPECT_STREQ(ValidateClientMessage(short_head).code,
               "UNEXPECTED_STRUCT_HEADER");

  // A later version may be longer: 8 more bytes after the known fields,
  // and every pointer of the head moved on by them.
  std::vector<uint8_t> longer = good;
  // The new bytes go in at 40 + 256 = 296, so everything stored behind the head moves by 8 while
  // the head's own fields stay put. Pointers between the moved objects need no change, as both of
  // their ends move together.
  longer.insert(longer.begin() + kHead + 256, 8, 0);
  Put32(&longer, 0 + kHead, 264);
  Put32(&longer, 4 + kHead, 1);
  for (size_t field : kHeadPointers) {
    // A null pointer has to stay 0; adding 8 would turn it into a pointer to a place inside the
    // head.
    if (Get64(longer, kHead + field))
      Put64(&longer, kHead + field, Get64(longer, kHead + field) + 8);
  }
  EXPECT_STREQ(ValidateClientMessage(longer).code, "");

  // A later version that is shorter is refused.
  std::vector<uint8_t> short_later = good;
  // 248 is below the 256 bytes that version 0 already has, so the higher version does not excuse
  // it.
  Put32(&short_later, kHead, 248);
  Put32(&short_later, kHead + 4, 1);
  EXPECT_STREQ(ValidateClientMessage(short_later).code,
               "UNEXPECTED_STRUCT_HEADER");
}

// Clears one required pointer at a time and expects the error to name that field. The numbers
// cannot be worked out as offset / 8, since packing reorders fields: offset 24 is field 3, but
// offset 88 is field 12 and 136 is field 23.
TEST(UrlLoaderValidationTest, NullRequiredHeadFieldsNameTheirNumber) {
  const struct {
    size_t offset;
    const char* detail;
  } cases[] = {
      {8, "null field 1 in ResponseHead"},
      {24, "null field 3 in ResponseHead"},
      {88, "null field 12 in ResponseHead"},
      {96, "null field 13 in ResponseHead"},
      {128, "null field 20 in ResponseHead"},
      {136, "null field 23 in ResponseHead"},
      {248, "null field 51 in ResponseHead"},
  };
  const std::vector<uint8_t> good =
      ResponseHeadMessage(test::MakeResponseHead());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    std::vector<uint8_t> bad = good;
    // Only the pointer is cleared; the object it led to stays in the message with nothing
    // referring to it.
    Put64(&bad, kHead + c.offset, 0);
    ValidationError error = ValidateClientMessage(bad);
    EXPECT_STREQ(error.code, "UNEXPECTED_NULL_POINTER");
    EXPECT_STREQ(error.detail, c.detail);
  }
  // The optional members may be null (as they are in |good|).
  for (size_t optional : {80, 104, 184, 192, 200})
    EXPECT_EQ(Get64(good, kHead + optional), 0u);
}

// Tests both sides of each enum's upper bound, at offsets 112 and 144 of the head, by overwriting
// the 32-bit value in a valid message.
TEST(UrlLoaderValidationTest, EnumsOfTheHeadAreChecked) {
  const std::vector<uint8_t> good =
      ResponseHeadMessage(test::MakeResponseHead());
  const struct {
    size_t offset;
    uint32_t value;
    bool valid;
  } cases[] = {
      {112, 5, true}, {112, 6, false},  // 0..5
      {144, 3, true}, {144, 4, false},  // 0..3
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    Put32(&bytes, kHead + c.offset, c.value);
    // An accepted message has an empty code, whose first character is the terminating NUL, so this
    // comparison means "was accepted".
    EXPECT_EQ(*ValidateClientMessage(bytes).code == 0, c.valid)
        << c.offset << " = " << c.value;
  }
}

// OnParsedHeaders with a parsed-headers value whose union members are set.
std::vector<uint8_t> ParsedHeadersMessage() {
  // Builds a message that passes as it is, so that each case of the test below can break one thing
  // in it.
  auto parsed = mojom::ParsedResponseHeaders::New();
  parsed->pair_a = mojom::PolicyPairA::New();
  parsed->pair_b = mojom::PolicyPairB::New();
  // Both unions start out with a bool in their data word. The cases below switch the tag to a
  // member whose data is a pointer, which is why they can clear that word as well.
  parsed->allow_csp_from = mojom::AllowCSPFromHeaderValue::NewAllowStar(true);
  parsed->timing_allow_origin = mojom::TimingAllowOrigin::NewAll(true);
  auto policy = mojom::HeaderPolicy::New();
  policy->self_origin = mojom::HeaderPolicySource::New();
  policy->header = mojom::HeaderPolicyText::New();
  // The list gets one element, so its pointer leads to real content until a case clears it.
  parsed->policies.push_back(std::move(policy));
  mojo::test::CapturingSender sender;
  mojom::URLLoaderClientProxy proxy(&sender);
  proxy.OnParsedHeaders(mojom::ParsedHeadersData::New(std::move(parsed)));
  return sender.sent[0].bytes();
}

TEST(UrlLoaderValidationTest, UnionTagsAndParsedHeaders) {
  const std::vector<uint8_t> good = ParsedHeadersMessage();
  ASSERT_STREQ(ValidateClientMessage(good).code, "");
  // params -> data -> parsed headers.
  const size_t parsed = Follow(good, Follow(good, 32) + 8);
  // A union takes 16 bytes: size, tag at +4 and data at +8. The allow-from union starts at 16, so
  // its tag is at 20 and its data at 24; the timing union at 88 has them at 92 and 96. Every row
  // writes a value, so the missing-list row puts 0 into the word at 72 and does its damage through
  // |null_at|.
  const struct {
    const char* name;
    size_t offset;  // In the parsed headers.
    uint32_t value;
    std::optional<size_t> null_at;  // A pointer (or union data) to clear.
    const char* code;
    const char* detail;
  } cases[] = {
      {"allow-from tag 2 (a string, missing)", 16 + 4, 2, 16 + 8,
       "UNEXPECTED_NULL_POINTER", "null field 3 in AllowCSPFromHeaderValue"},
      {"allow-from tag 3", 16 + 4, 3, std::nullopt, "UNKNOWN_UNION_TAG",
       "unknown tag in AllowCSPFromHeaderValue"},
      {"timing tag 2", 88 + 4, 2, std::nullopt, "UNKNOWN_UNION_TAG",
       "unknown tag in TimingAllowOrigin"},
      {"timing tag 0 (a list, missing)", 88 + 4, 0, 88 + 8,
       "UNEXPECTED_NULL_POINTER", "null field 1 in TimingAllowOrigin"},
      {"kind 6", 72, 6, std::nullopt, "UNKNOWN_ENUM_VALUE", ""},
      {"policy list missing", 72, 0, 8, "UNEXPECTED_NULL_POINTER",
       "null field 1 in ParsedResponseHeaders"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    Put32(&bad, parsed + c.offset, c.value);
    // Without this, the bool left in the data word would be read as a pointer once the tag names a
    // string or a list, and the case would no longer test a missing value.
    if (c.null_at)
      Put64(&bad, parsed + *c.null_at, 0);
    ValidationError error = ValidateClientMessage(bad);
    EXPECT_STREQ(error.code, c.code);
    EXPECT_STREQ(error.detail, c.detail);
  }
}

// The params hold an index into the message's handle list, so the field can be wrong in two ways:
// it can say that there is no handle, or it can name one that the message does not carry. The two
// have different error codes.
TEST(UrlLoaderValidationTest, BodyPipeMustBeValid) {
  mojo::test::CapturingSender sender;
  mojom::URLLoaderClientProxy proxy(&sender);
  mojo::ScopedDataPipeProducerHandle producer;
  mojo::ScopedDataPipeConsumerHandle consumer;
  ASSERT_EQ(mojo::CreateDataPipe(0, producer, consumer), mojo::MOJO_RESULT_OK);
  proxy.OnBodyPipeReady(std::move(consumer));
  // Only the bytes are taken, so the real consumer handle stays in the captured message and the
  // count passed below decides how many handles the validator sees.
  std::vector<uint8_t> bytes = sender.sent[0].bytes();
  EXPECT_STREQ(ValidateClientMessage(bytes, 1).code, "");
  // The field follows the 8-byte struct header, at offset 32 of the message. All bits set is the
  // encoding of an invalid handle, which a required handle field must refuse even though a handle
  // is attached.
  Put32(&bytes, 24 + 8, 0xFFFFFFFF);
  ValidationError error = ValidateClientMessage(bytes, 1);
  EXPECT_STREQ(error.code, "UNEXPECTED_INVALID_HANDLE");
  EXPECT_STREQ(error.detail,
               "null field 1 in URLLoaderClient_OnBodyPipeReady_Params");
  // No handle in the message at all.
  EXPECT_STREQ(ValidateClientMessage(sender.sent[0].bytes(), 0).code,
               "ILLEGAL_HANDLE");
}

class SizeGetter : public mojom::DataPipeGetter {
 public:
  void Read(mojo::ScopedDataPipeProducerHandle pipe,
            ReadCallback callback) override {
    // The values are picked for their bytes: a negative status shows that the sign survives in 32
    // bits, and a size of eight different bytes reveals a swapped order or a cut-off half.
    std::move(callback).Run(-2, 0x0102030405060708);
  }
  void Clone(mojo::PendingReceiver<mojom::DataPipeGetter> receiver) override {}
};

TEST(UrlLoaderValidationTest, ReadReplyCarriesStatusThenSize) {
  mojo::test::CapturingSender sender;
  mojom::DataPipeGetterProxy proxy(&sender);
  mojo::ScopedDataPipeProducerHandle producer;
  mojo::ScopedDataPipeConsumerHandle consumer;
  ASSERT_EQ(mojo::CreateDataPipe(0, producer, consumer), mojo::MOJO_RESULT_OK);
  // The proxy needs a callback to send the request, but this one does not run: the reply goes to
  // the capturing responder and not back to the proxy.
  proxy.Read(std::move(producer), base::BindOnce([](int32_t, uint64_t) {}));
  SizeGetter getter;
  std::vector<mojo::Message> replies;
  ASSERT_TRUE(mojom::DataPipeGetter::Dispatch_(
      &getter, &sender.sent[0],
      std::make_unique<mojo::test::CapturingResponder>(&replies)));
  ASSERT_EQ(replies.size(), 1u);
  // A message that carries a request id has a 32-byte header, so the params of the reply start
  // there.
  std::vector<uint8_t> params(replies[0].bytes().begin() + 32,
                              replies[0].bytes().end());
  // The struct is 24 bytes at version 0: -2 as FE FF FF FF, then four bytes of padding that align
  // the 64-bit size to 8, then the size with its lowest byte first.
  EXPECT_EQ(params, mojo::test::Bytes({24, 0, 0, 0, 0, 0, 0, 0,
                                       0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                                       8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(replies[0].flags(), mojo::Message::kFlagIsResponse);
}

class ProgressClient : public mojom::URLLoaderClient {
 public:
  void OnParsedHeaders(mojom::ParsedHeadersDataPtr) override {}
  void OnResponseHead(mojom::ResponseHeadPtr) override {}
  void OnRedirect(const net::RedirectDetails&,
                  mojom::ResponseHeadPtr) override {}
  void OnUploadProgress(int64_t, int64_t,
                        OnUploadProgressCallback callback) override {
    // Runs the callback inside the call, so the acknowledgement goes out while the request is
    // still being dispatched.
    std::move(callback).Run();
  }
  void OnDataBlock(mojo_base::BigBuffer) override {}
  void OnSizeDelta(int32_t) override {}
  void OnBodyPipeReady(mojo::ScopedDataPipeConsumerHandle) override {}
  void OnLoadComplete(const LoadCompletionStatus&) override {}
};

// The acknowledgement of upload progress is an empty response with the
// request's id, synchronous when the request was.
TEST(UrlLoaderValidationTest, UploadProgressReplyIsEmptyAndKeepsSync) {
  // The run loops below need a task executor on this thread. It is declared first so that it
  // outlives the receiver and the pipe.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  ProgressClient client;
  // The receiver takes one end and the test keeps the other as a bare endpoint, which lets it see
  // the reply as raw bytes. Both rounds use the same pipe.
  mojo::MessagePipe pipe;
  mojo::Receiver<mojom::URLLoaderClient> receiver(
      &client, mojo::PendingReceiver<mojom::URLLoaderClient>(
                   std::move(pipe.handle1)));
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync);
    mojo::test::CapturingSender sender;
    mojom::URLLoaderClientProxy proxy(&sender);
    proxy.OnUploadProgress(1, 2, base::DoNothing());
    mojo::Message request = std::move(sender.sent[0]);
    // The id is set by hand because the request bypasses a real connection; 77 must come back in
    // the reply.
    request.set_request_id(77);
    if (sync)
      request.add_flags(mojo::Message::kFlagIsSync);

    base::RunLoop loop;
    std::vector<uint8_t> reply;
    mojo::core::Endpoint::Client reader;
    // The handler holds references to |reply| and |loop|, which live for one round only.
    reader.on_message = [&](mojo::core::RawMessage message) {
      reply = std::move(message.bytes);
      loop.Quit();
    };
    // The reader is installed before the request is sent, so that the reply finds it in place.
    pipe.handle0.endpoint()->SetClient(std::move(reader));
    pipe.handle0.endpoint()->Send(request.TakeRaw());
    loop.Run();
    // Detaches the handler before the variables it refers to go out of scope at the end of the
    // round.
    pipe.handle0.endpoint()->SetClient({});

    mojo::Message response(mojo::core::RawMessage{reply, {}});
    ASSERT_TRUE(response.HasValidHeader());
    EXPECT_EQ(response.request_id(), 77u);
    // Compares the whole flag word, so a sync flag that is lost, or added to the asynchronous
    // round, fails the test.
    EXPECT_EQ(response.flags(), mojo::Message::kFlagIsResponse |
                                    (sync ? mojo::Message::kFlagIsSync : 0));
    EXPECT_EQ(reply.size(), 32u + 8u);  // Header, empty params struct.
  }
}

}  // namespace
}  // namespace network
