/*
 * Runs a table of serialized requests through UnpackVendorRequest and through the protobuf parser,
 * and requires both to agree. OtaPush lets protobuf serialize a whole request, while Field and
 * OtaPushRecord lay out single wire fields by hand, for shapes the serializer would not produce.
 * Each row also says whether the payload should be left in the value, which shows whether the
 * in-place path was taken or the fallback to UnpackTo.
 */
#include "iot_services/usb_dock/link/vendor_request_unpack.h"

#include <optional>
#include <string>

#include "google/protobuf/util/message_differencer.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/link/dock_stream.h"

namespace ondrel {
namespace {

// A length-delimited field as it stands on the wire.
std::string Field(int number, const std::string& bytes) {
  std::string field;
  // The length prefix is a varint, the same encoding as a tag, so one helper writes both: field 4
  // gives 4 << 3 | 2 = 34, the single byte 0x22.
  AppendLengthPrefix(static_cast<uint64_t>(number) << 3 | 2, &field);
  AppendLengthPrefix(bytes.size(), &field);
  return field + bytes;
}

// A DovrelDockRequest carrying an ota_push record made of |fields|.
std::string OtaPushRecord(const std::string& fields) {
  return Field(4, fields);
}

std::string OtaPush(const std::string& payload, bool foreground,
                    bool perform_fdr) {
  dock_proto::DovrelDockRequest request;
  dock_proto::OtaPush* push = request.mutable_ota_push();
  push->set_payload(payload);
  push->set_foreground(foreground);
  push->set_perform_fdr(perform_fdr);
  push->set_complete_sha1("c2hhMQ==");
  return request.SerializeAsString();
}

struct Case {
  const char* name;
  std::string value;
  // The verdict expected of UnpackTo and UnpackVendorRequest alike.
  bool ok;
  // The payload when it is left in the value; nothing when the message
  // holds all.
  std::optional<std::string> left_payload;
  std::string type_url =
      "type.googleapis.com/" +
      dock_proto::DovrelDockRequest::descriptor()->full_name();
};

// Each case against the parser's own unpacking: the same verdict, and the
// same message once a payload left in the value is put back.
TEST(UnpackVendorRequestTest, AgreesWithUnpackTo) {
  const std::string a(5000, 'a');
  const std::string b(3000, 'b');
  dock_proto::DovrelDockRequest state_request;
  state_request.mutable_ota_state_request();
  dock_proto::DovrelDockRequest dcs;
  dcs.mutable_dcs_push()->set_payload("cfg");
  // Strings with escapes get explicit lengths so that a zero byte does not end them, and are
  // joined to letters with + because \x05ab would be read as one escape.
  const Case cases[] = {
      {"a chunk", OtaPush(a, true, false), true, a},
      {"records merge and the later payload holds",
       OtaPush(a, true, false) + OtaPush(b, false, true), true, b},
      {"an empty payload after a full one",
       OtaPush(a, true, false) + OtaPushRecord(Field(2, "")), true, ""},
      {"unknown fields in the chunk are kept",
       OtaPushRecord(std::string("\x08\x01", 2) + Field(99, "junk") +
                     Field(2, a) + std::string("\x3d\x01\x02\x03\x04", 5) +
                     std::string("\x41", 1) + std::string(8, '\x07') +
                     std::string("\xb8\x06\x96\x01", 4)),
       true, a},
      {"another case after the chunk wins",
       OtaPush(a, true, false) + state_request.SerializeAsString(), true,
       std::nullopt},
      {"a request of another kind", dcs.SerializeAsString(), true,
       std::nullopt},
      {"a payload sent as a number is an unknown field",
       OtaPushRecord(std::string("\x10\x05", 2)), true, std::nullopt},
      {"a group in the chunk",
       OtaPushRecord(Field(2, a) + std::string("\x0b\x0c", 2)), true,
       std::nullopt},
      {"a payload running past its record",
       OtaPushRecord(std::string("\x12\x05", 2) + "ab"), false, std::nullopt},
      {"a record running past the value",
       std::string("\x22\x7f\x12\x01", 4) + "a", false, std::nullopt},
      {"a length in six bytes", std::string("\x22\x80\x80\x80\x80\x80\x00", 7),
       false, std::nullopt},
      {"another type in the Any", OtaPush(a, true, false), false, std::nullopt,
       "type.googleapis.com/google.protobuf.Timestamp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    google::protobuf::Any any;
    any.set_type_url(c.type_url);
    any.set_value(c.value);
    dock_proto::DovrelDockRequest expected;
    // Checks the row's own verdict against the parser first, so a wrong row fails here and not in
    // the check of UnpackVendorRequest.
    ASSERT_EQ(any.UnpackTo(&expected), c.ok);

    dock_proto::DovrelDockRequest message;
    std::optional<PayloadSpan> span;
    ASSERT_EQ(UnpackVendorRequest(any, &message, &span), c.ok);
    if (!c.ok) continue;
    // An empty payload still counts as left in place: its row expects a span of size 0, not an
    // unset one. Stopping on a mismatch also guards the dereference of left_payload below.
    ASSERT_EQ(span.has_value(), c.left_payload.has_value());
    if (span) {
      EXPECT_EQ(message.ota_push().payload(), "");
      // An empty payload at the end of the value has an offset equal to the value's size, which
      // substr accepts.
      const std::string payload = c.value.substr(span->offset, span->size);
      EXPECT_EQ(payload, *c.left_payload);
      message.mutable_ota_push()->set_payload(payload);
    }
    EXPECT_TRUE(
        google::protobuf::util::MessageDifferencer::Equals(message, expected))
        << message.DebugString() << " vs " << expected.DebugString();
  }
}

}  // namespace
}  // namespace ondrel
