// Wire-level checks of the dock protocol messages: what the tablet's
// application and the dock rely on byte for byte.

#include <string>
#include <vector>

#include "google/protobuf/stubs/logging.h"
#include "gtest/gtest.h"
#include "protos/common_dock.pb.h"
#include "protos/dovrel_dock.pb.h"

namespace com::vornels::kestrix::apps::dovrel::dockmanager::interfaces::proto {
namespace {

// Keeps zero bytes, as in {0x70, 0x00}, which a plain C string would end at.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Collects protobuf's own error records (it names a field that is not
// valid UTF-8 by its full name).
class ProtobufLogCapture {
 public:
  // The target is set before the handler is installed, so a message has somewhere to go from the
  // start.
  ProtobufLogCapture() {
    records_ = &lines_;
    previous_ = google::protobuf::SetLogHandler(&Handler);
  }
  // Undone in reverse: the old handler is back before the pointer to this object's lines is
  // cleared.
  ~ProtobufLogCapture() {
    google::protobuf::SetLogHandler(previous_);
    records_ = nullptr;
  }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  // The log handler is a plain function pointer without a context argument, so it finds the
  // capture through the static records_. Hence only one capture can be active at a time.
  static void Handler(google::protobuf::LogLevel, const char*, int,
                      const std::string& message) {
    if (records_) records_->push_back(message);
  }
  static inline std::vector<std::string>* records_ = nullptr;
  std::vector<std::string> lines_;
  google::protobuf::LogHandler* previous_;
};

constexpr char kPackage[] =
    "com.vornels.kestrix.apps.dovrel.dockmanager.interfaces.proto";

TEST(DockProtocolTest, FullNamesAndSchemaFiles) {
  EXPECT_EQ(DockRequest::descriptor()->full_name(),
            std::string(kPackage) + ".DockRequest");
  EXPECT_EQ(DovrelDockResponse::descriptor()->full_name(),
            std::string(kPackage) + ".DovrelDockResponse");
  // The schema name has no "protos/" prefix, unlike the include path of the generated header.
  EXPECT_EQ(DockRequest::descriptor()->file()->name(), "common_dock.proto");
  EXPECT_EQ(DovrelDockRequest::descriptor()->file()->name(),
            "dovrel_dock.proto");
}

struct EncodingCase {
  const char* name;
  std::string encoded;
  std::string expected;
};

// Each expected string starts with a tag byte, field number * 8 + wire type. Wire type 0 is a
// varint and 2 is length-delimited, so 0x0A is field 1 with a length.
TEST(DockProtocolTest, Encodings) {
  std::vector<EncodingCase> cases;
  {
    DockRequest request;
    request.set_request_id("a");
    // Zero is the default of a plain number field, so it is not written and only the request id
    // remains.
    request.set_sequence_number(0);
    cases.push_back({"request id only", request.SerializeAsString(),
                     Bytes({0x0A, 0x01, 0x61})});
  }
  {
    DockRequest request;
    // Calling the mutable accessor is enough to select this member: 0x32 is field 6 with a length,
    // and the length is 0.
    request.mutable_system_information_request();
    cases.push_back({"empty system information request",
                     request.SerializeAsString(), Bytes({0x32, 0x00})});
  }
  {
    DovrelDockRequest request;
    // A oneof member is written even at its default, since its presence carries the choice: 0x70
    // is field 14, followed by the value 0.
    request.set_host_connection_status(CONNECTION_UNKNOWN);
    cases.push_back({"oneof enum at default", request.SerializeAsString(),
                     Bytes({0x70, 0x00})});
  }
  {
    DovrelDockConfigurationSetRequest request;
    // An explicit false is written for the same reason, so a reader can tell it from a request
    // with no setting.
    request.set_opted_in(false);
    cases.push_back({"oneof bool at default", request.SerializeAsString(),
                     Bytes({0x08, 0x00})});
  }
  {
    OtaHalt halt;
    halt.set_halt_sha1("A");
    cases.push_back(
        {"ota halt", halt.SerializeAsString(), Bytes({0x2A, 0x01, 0x41})});
  }
  {
    OtaPush push;
    push.set_last_chunk(true);
    cases.push_back(
        {"ota push last chunk", push.SerializeAsString(), Bytes({0x18, 0x01})});
  }
  {
    CrashFile file;
    // The zero offset leaves no trace in the output; only field 4, tag 0x20, is written.
    file.set_offset(0);
    file.set_last_chunk(true);
    cases.push_back({"crash file last empty chunk", file.SerializeAsString(),
                     Bytes({0x20, 0x01})});
  }
  {
    DovrelDockResponse response;
    google::protobuf::Any any;
    // The type name goes into the type URL, so an empty value still tells which message was
    // packed.
    any.PackFrom(response);
    cases.push_back({"empty response packs to empty value", any.value(), ""});
  }
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(c.encoded, c.expected) << c.name;
  }
}

TEST(DockProtocolTest, OneofCases) {
  DockRequest request;
  ASSERT_TRUE(request.ParseFromString(Bytes({0x32, 0x00})));
  // Case values equal field numbers, here the 6 of tag 0x32.
  EXPECT_EQ(request.request_case(), 6);

  // The field read last decides the case.
  ASSERT_TRUE(request.ParseFromString(Bytes({0x32, 0x00, 0x22, 0x00})));
  // Tag 0x22 is field 4; reading it replaced the field 6 member selected just before.
  EXPECT_EQ(request.request_case(), DockRequest::kStatusRequest);

  DockResponse response;
  response.set_status_message("OK");
  // Selecting another member of the oneof clears the status message, so its getter returns the
  // empty default.
  response.mutable_system_information();
  EXPECT_EQ(response.response_case(), DockResponse::kSystemInformation);
  EXPECT_TRUE(response.status_message().empty());

  DovrelDockRequest vendor;
  ASSERT_TRUE(vendor.ParseFromString(Bytes({0x70, 0x00})));
  EXPECT_EQ(vendor.request_case(), 14);

  DovrelDockConfigurationSetRequest set;
  ASSERT_TRUE(set.ParseFromString(""));
  // Zero means that no member is set.
  EXPECT_EQ(set.setting_case(), 0);

  // A deprecated case still parses.
  vendor.Clear();
  vendor.mutable_dovrel_status_request();
  // The message is serialized into a temporary string before parsing clears it, so reading back
  // into the same object works.
  ASSERT_TRUE(vendor.ParseFromString(vendor.SerializeAsString()));
  EXPECT_EQ(vendor.request_case(), DovrelDockRequest::kDovrelStatusRequest);
}

TEST(DockProtocolTest, OpenEnumerationsKeepUnknownValues) {
  DockResponse response;
  // Tag 0x10 is field 2 with the value 9. The number stays in the field itself, so code that
  // switches on such an enumeration must expect values without a name.
  ASSERT_TRUE(response.ParseFromString(Bytes({0x10, 0x09})));
  EXPECT_EQ(static_cast<int>(response.type()), 9);

  PowerStatusEvent event;
  ASSERT_TRUE(event.ParseFromString(Bytes({0x08, 0x05})));
  EXPECT_EQ(static_cast<int>(event.power_mode()), 5);
}

TEST(DockProtocolTest, InvalidUtf8InStringFailsWholeMessage) {
  // Declared first, so that the handler is in place before the parse that should log.
  ProtobufLogCapture capture;
  DockRequest request;
  // request_id = "\xC3\x28" (an invalid two-byte sequence).
  EXPECT_FALSE(request.ParseFromString(Bytes({0x0A, 0x02, 0xC3, 0x28})));
  ASSERT_FALSE(capture.lines().empty());
  // The full field name in the record shows which string was refused.
  EXPECT_NE(capture.lines().back().find(std::string(kPackage) +
                                        ".DockRequest.request_id"),
            std::string::npos)
      << capture.lines().back();

  // Writing one logs and writes it anyway; reading it back fails.
  Metrics metrics;
  metrics.set_hash(Bytes({0xFF}));
  std::string written = metrics.SerializeAsString();
  EXPECT_FALSE(written.empty());
  EXPECT_NE(
      capture.lines().back().find(std::string(kPackage) + ".Metrics.hash"),
      std::string::npos);
  EXPECT_FALSE(Metrics().ParseFromString(written));

  // Bytes fields are never checked.
  OtaPush push;
  // 0xFF never occurs in valid UTF-8, so these bytes would be refused in a string field, as the
  // hash was above.
  push.set_payload(Bytes({0xFF, 0xFE}));
  EXPECT_TRUE(OtaPush().ParseFromString(push.SerializeAsString()));
}

TEST(DockProtocolTest, MalformedWireDataFails) {
  // The first case promises five bytes and supplies one. In the last, 0x07 splits into field
  // number 0 and wire type 7, neither of which is valid.
  const std::string cases[] = {
      Bytes({0x0A, 0x05, 0x61}),  // length past the end
      Bytes({0x10}),              // truncated varint field
      Bytes({0x07}),              // bad wire type
  };
  for (const std::string& bytes : cases) {
    EXPECT_FALSE(DockRequest().ParseFromString(bytes));
  }
}

TEST(DockProtocolTest, UnknownFieldsAreCarriedAlong) {
  // Field 99, varint 1, then request_id "a".
  std::string bytes = Bytes({0x98, 0x06, 0x01, 0x0A, 0x01, 0x61});
  DockRequest request;
  // The tag of field 99 is 99 * 8 = 792, which takes two varint bytes: 0x98 for the low seven bits
  // and 0x06 for the rest.
  ASSERT_TRUE(request.ParseFromString(bytes));
  EXPECT_EQ(request.request_id(), "a");
  DockRequest again;
  ASSERT_TRUE(again.ParseFromString(request.SerializeAsString()));
  // Compared with the first message's own output and not with the input, because unknown fields
  // need not be written back at their old position.
  EXPECT_EQ(again.SerializeAsString(), request.SerializeAsString());
  // All six bytes are accounted for, so the three of field 99 were not dropped.
  EXPECT_EQ(request.ByteSizeLong(), bytes.size());
}

TEST(DockProtocolTest, AnyUnpacking) {
  DovrelDockRequest inner;
  inner.mutable_dock_identity_request();
  google::protobuf::Any any;
  any.PackFrom(inner);
  EXPECT_EQ(any.type_url(), std::string("type.googleapis.com/") + kPackage +
                                ".DovrelDockRequest");

  // Only the text after the last "/" has to match the message's full name. The prefix may be
  // anything, but the slash must be there.
  struct Case {
    std::string type_url;
    bool unpacks;
  } cases[] = {
      {any.type_url(), true},
      {std::string("example.org/any/prefix/") + kPackage + ".DovrelDockRequest",
       true},
      {std::string(kPackage) + ".DovrelDockRequest", false},  // no "/"
      {std::string("type.googleapis.com/") + kPackage + ".DockRequest", false},
  };
  for (const Case& c : cases) {
    // The packed value stays the same in each case, so the type URL alone decides.
    google::protobuf::Any candidate = any;
    candidate.set_type_url(c.type_url);
    DovrelDockRequest out;
    EXPECT_EQ(candidate.UnpackTo(&out), c.unpacks) << c.type_url;
    if (!c.unpacks) {
      // A refused unpack leaves the target without a selected request.
      EXPECT_EQ(out.request_case(), 0) << c.type_url;
    }
  }
}

TEST(DockProtocolTest, MapsTakeTheLaterEntryAndDefaultMissingParts) {
  // Two entries for "k": "1" then "2"; then an entry with a key only.
  std::string bytes =
      Bytes({0x42, 0x06, 0x0A, 0x01, 'k', 0x12, 0x01, '1',  0x42, 0x06, 0x0A,
             0x01, 'k',  0x12, 0x01, '2', 0x42, 0x03, 0x0A, 0x01, 'e'});
  DockIdentity identity;
  // Each map entry is a nested message under tag 0x42, field 8, with the key as field 1 and the
  // value as field 2. The last entry is three bytes long and holds only the key "e".
  ASSERT_TRUE(identity.ParseFromString(bytes));
  EXPECT_EQ(identity.auth_headers().at("k"), "2");
  EXPECT_EQ(identity.auth_headers().at("e"), "");
  // The repeated key replaced its value and did not add an entry, so three entries on the wire
  // give two in the map.
  EXPECT_EQ(identity.auth_headers().size(), 2u);
}

TEST(DockProtocolTest, WellKnownTypeDefaults) {
  SetDateTime set;
  ASSERT_TRUE(set.ParseFromString(""));
  // An absent submessage reads as its default instance, so these zeros alone do not tell a missing
  // time from one set to zero.
  EXPECT_EQ(set.target_time().seconds(), 0);
  EXPECT_EQ(set.target_time().nanos(), 0);

  DcsStatus status;
  // Too large for 32 bits, so a narrowed field would not bring it back intact.
  status.mutable_age()->set_seconds(315576000000);
  DcsStatus read;
  ASSERT_TRUE(read.ParseFromString(status.SerializeAsString()));
  EXPECT_EQ(read.age().seconds(), 315576000000);
  EXPECT_EQ(read.age().nanos(), 0);
}

}  // namespace
}  // namespace
   // com::vornels::kestrix::apps::dovrel::dockmanager::interfaces::proto
