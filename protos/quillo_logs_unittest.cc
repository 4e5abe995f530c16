/*
 * Pins the wire format of the device log messages, chiefly of a single event. Bytes turns number
 * lists into strings, which are compared with what the generated classes write, or are parsed and
 * written again. Golden bytes cover both directions, and further tests cover packed input, values
 * the schema does not know, strings that are not text, and merging. The tests share no state and
 * can run in any order.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "protos/quillo_logs.pb.h"

namespace metrics {
namespace {

using Event = QuilloLogsProto::QuilloEventProto;

// The iterator range keeps zero bytes, which the fixed-width values below are full of.
std::string Bytes(std::vector<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(QuilloLogsProtoTest, TypeNamesAreTheFullNames) {
  EXPECT_EQ(QuilloLogsProto().GetTypeName(), "metrics.QuilloLogsProto");
  EXPECT_EQ(QuilloLogsProto::QuilloDeviceInfo::HardwareInfo().GetTypeName(),
            "metrics.QuilloLogsProto.QuilloDeviceInfo.HardwareInfo");
  EXPECT_EQ(
      QuilloLogsProto::QuilloConnectionInfo::SenderInfo().GetTypeName(),
      "metrics.QuilloLogsProto.QuilloConnectionInfo.SenderInfo");
  EXPECT_EQ(Event::Metadata().GetTypeName(),
            "metrics.QuilloLogsProto.QuilloEventProto.Metadata");
  EXPECT_EQ(QuilloLogsProto::QuilloDeviceMutableInfo().GetTypeName(),
            "metrics.QuilloLogsProto.QuilloDeviceMutableInfo");
}

// The wire form of events as the receiver and the log service read them.
TEST(QuilloLogsProtoTest, EventGoldenBytes) {
  // The fill functions capture nothing, so the lambdas convert to plain function pointers and each
  // row can set up its event in its own way.
  struct Case {
    const char* what;
    void (*fill)(Event*);
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"time only: tag 0x10 and a varint", [](Event* e) { e->set_time_ms(300); },
       {0x10, 0xAC, 0x02}},
      {"fixed64 digest, little-endian",
       [](Event* e) { e->set_name_digest(0x0102030405060708ull); },
       {0x09, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"fixed32 app id", [](Event* e) { e->set_app_id(0xA1B2C3D4); },
       {0x1D, 0xD4, 0xC3, 0xB2, 0xA1}},
      {"negative value: ten-byte varint", [](Event* e) { e->set_value(-1); },
       {0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"metadata in field order after the value",
       [](Event* e) {
         e->set_value(1);
         // The event owns the new element, and the pointer is just for filling it in. The entry
         // takes 11 bytes, the 0x0B in the row: nine for the digest with its tag and two for the
         // value.
         auto* item = e->add_metadata();
         item->set_name_digest(2);
         item->set_value(3);
       },
       {0x40, 0x01, 0x72, 0x0B, 0x09, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x03}},
      {"floats written unpacked",
       [](Event* e) {
         // Each element repeats tag 0x7D, field 15 as fixed 32 bits, in front of its four bytes.
         e->add_float_values(1.0f);
         e->add_float_values(2.0f);
       },
       {0x7D, 0x00, 0x00, 0x80, 0x3F, 0x7D, 0x00, 0x00, 0x00, 0x40}},
      {"audit report, two-byte tag", [](Event* e) { e->set_audit_report("a"); },
       {0xB2, 0x01, 0x01, 'a'}},
      {"enum 26 in range", [](Event* e) { e->set_enum_26(Event::ENUM_26_4); },
       {0xD0, 0x01, 0x04}},
  };
  for (const Case& c : cases) {
    Event event;
    c.fill(&event);
    // Writing is checked against the golden bytes first; then the same bytes are parsed and
    // written again, so a mistake in the reader cannot hide behind a matching one in the writer.
    EXPECT_EQ(event.SerializeAsString(), Bytes(c.bytes)) << c.what;
    Event parsed;
    ASSERT_TRUE(parsed.ParseFromString(Bytes(c.bytes))) << c.what;
    EXPECT_EQ(parsed.SerializeAsString(), Bytes(c.bytes)) << c.what;
  }
}

TEST(QuilloLogsProtoTest, PackedFloatsAreReadAndWrittenUnpacked) {
  // Field 15 packed: length 8, two floats.
  const std::string packed =
      Bytes({0x7A, 0x08, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40});
  Event event;
  ASSERT_TRUE(event.ParseFromString(packed));
  // The size is asserted before the elements are read, since indexing past the end is not allowed.
  ASSERT_EQ(event.float_values_size(), 2);
  EXPECT_EQ(event.float_values(0), 1.0f);
  EXPECT_EQ(event.float_values(1), 2.0f);
  // Ten packed bytes are also ten unpacked ones here: a tag and a length are replaced by two tags.
  // The size alone would not tell the forms apart.
  EXPECT_EQ(event.SerializeAsString(),
            Bytes({0x7D, 0x00, 0x00, 0x80, 0x3F, 0x7D, 0x00, 0x00, 0x00,
                   0x40}));
}

TEST(QuilloLogsProtoTest, OutOfRangeEnumsAndUnknownFieldsSurvive) {
  // product_type 13, then an unknown field 99 (varint 7).
  const std::string bytes = Bytes({0x08, 0x0D, 0x98, 0x06, 0x07});
  // Tag 98 06 is 24 + 6 * 128 = 792, which is field 99 as a varint. Both values end up as unknown
  // fields and keep their order, so the output equals the input.
  QuilloLogsProto::QuilloDeviceInfo info;
  ASSERT_TRUE(info.ParseFromString(bytes));
  EXPECT_FALSE(info.has_product_type());
  EXPECT_EQ(info.SerializeAsString(), bytes);

  // Inside a whole log, nested.
  QuilloLogsProto log;
  // The preserved bytes must also survive being wrapped in an outer message, written with it and
  // parsed again.
  log.mutable_device_info()->MergeFromString(bytes);
  QuilloLogsProto copy;
  ASSERT_TRUE(copy.ParseFromString(log.SerializeAsString()));
  EXPECT_EQ(copy.device_info().SerializeAsString(), bytes);
}

TEST(QuilloLogsProtoTest, StringsCarryAnyBytes) {
  Event event;
  // The length 3 is given explicitly because the last byte is zero, and a C string would end
  // before it. 0xff is not valid UTF-8, so this also shows that the field is not checked for it.
  event.set_audit_report(std::string("\xff\xfe\x00", 3));
  Event parsed;
  ASSERT_TRUE(parsed.ParseFromString(event.SerializeAsString()));
  EXPECT_EQ(parsed.audit_report(), std::string("\xff\xfe\x00", 3));
}

TEST(QuilloLogsProtoTest, MergeAppendsEventsInOrder) {
  QuilloLogsProto first, second;
  first.add_events()->set_value(1);
  first.add_events()->set_value(2);
  second.add_events()->set_value(3);
  second.set_client_id_hash(9);
  // Repeated events are appended after the existing two, so the value 3 lands at index 2. The hash
  // is a single field and is taken over because the second log has it set.
  first.MergeFrom(second);
  ASSERT_EQ(first.events_size(), 3);
  EXPECT_EQ(first.events(0).value(), 1);
  EXPECT_EQ(first.events(2).value(), 3);
  EXPECT_EQ(first.client_id_hash(), 9u);
}

}  // namespace
}  // namespace metrics
