// Wire-level checks of the power manager's configuration: the bytes that
// configuration files written elsewhere rely on.

#include <string>

#include "gtest/gtest.h"
#include "protos/power_manager_config.pb.h"

namespace ondrel::iot::power::config {
namespace {

// Builds the string from a range and not from a C string, so zero bytes stay inside it: {0x00,
// 0x01} gives two characters.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The package name is part of the full type name, so renaming either changes these strings.
TEST(PowerManagerConfigWireTest, TypeNamesCarryThePackage) {
  EXPECT_EQ(PowerManagerConfig().GetTypeName(),
            "ondrel.iot.power.config.PowerManagerConfig");
  EXPECT_EQ(ModeMapEntry().GetTypeName(),
            "ondrel.iot.power.config.ModeMapEntry");
}

TEST(PowerManagerConfigWireTest, EncodingsOfSingleFields) {
  struct Case {
    const char* name;
    std::string serialized;
    std::string expected;
  };
  Inputs inputs;
  // Field 33 with a length gives tag 33 * 8 + 2 = 266, which no longer fits in seven bits and
  // becomes 8A 02. The three bytes after it are the sensor with its name.
  inputs.add_virtual_sensors()->set_name("a");
  InputCondition condition;
  condition.set_input("soc");
  // The accessor ends in an underscore because operator is a C++ keyword; the field is written
  // like any other.
  condition.set_operator_(OPERATOR_GREATER);
  // 45 is 0x42340000 as a 32-bit float, so the bytes after tag 1D are 00 00 34 42.
  condition.set_threshold(45);
  ModeMapEntry entry;
  // This mode is written as 0x14, that is 20, under tag 0x18 for field 3.
  entry.set_mode(POWER_MODE_HOT_SHUTDOWN);
  entry.set_reason(MODE_REASON_SHORT_CIRCUIT);
  SysFileTemperatureSensor unscaled;
  unscaled.set_name("t");
  // Zero is the implicit default here, so the setter leaves no trace in the bytes, and a reader
  // cannot tell a written 0 from a factor that was left out.
  unscaled.set_scaling_factor(0);
  MedianFilter negative;
  negative.set_window_size(-1);
  const Case cases[] = {
      {"field 33 takes a two-byte tag", inputs.SerializeAsString(),
       Bytes({0x8A, 0x02, 0x03, 0x0A, 0x01, 'a'})},
      {"operator as varint, threshold as fixed 32", condition.SerializeAsString(),
       Bytes({0x0A, 0x03, 's', 'o', 'c', 0x10, 0x06, 0x1D, 0x00, 0x00, 0x34,
              0x42})},
      {"mode uses the dock protocol's numbers", entry.SerializeAsString(),
       Bytes({0x18, 0x14, 0x20, 0x03})},
      {"a scaling factor of 0 is not written", unscaled.SerializeAsString(),
       Bytes({0x0A, 0x01, 't'})},
      {"a negative int32 is sign-extended to ten bytes",
       negative.SerializeAsString(),
       Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
              0x01})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.serialized, c.expected) << c.name;
}

TEST(PowerManagerConfigWireTest, OneofKeepsTheMemberThatCameLast) {
  // float_value 1.0, then bool_value true.
  VirtualSensor sensor;
  // Tag 0x15 is field 2 as a fixed 32-bit value and 0x18 is field 3 as a varint. Both belong to
  // one oneof, so reading the second discards the first.
  ASSERT_TRUE(sensor.ParseFromString(
      Bytes({0x15, 0x00, 0x00, 0x80, 0x3F, 0x18, 0x01})));
  EXPECT_EQ(sensor.value_case(), VirtualSensor::kBoolValue);
  EXPECT_TRUE(sensor.bool_value());
  // And the other way round.
  ASSERT_TRUE(sensor.ParseFromString(
      Bytes({0x18, 0x01, 0x15, 0x00, 0x00, 0x80, 0x3F})));
  // The order of the bytes decides, not the field numbers: field 2 wins here although it is the
  // lower one.
  EXPECT_EQ(sensor.value_case(), VirtualSensor::kFloatValue);
  EXPECT_EQ(sensor.float_value(), 1.0f);
}

// These enums are open: an undeclared number stays in the field itself, and the casts to int let
// the test compare it without a named constant.
TEST(PowerManagerConfigWireTest, NumbersOutsideTheEnumsParseUnchanged) {
  ModeMapEntry entry;
  ASSERT_TRUE(entry.ParseFromString(Bytes({0x18, 0x02, 0x20, 0x09})));
  EXPECT_EQ(static_cast<int>(entry.mode()), 2);
  EXPECT_EQ(static_cast<int>(entry.reason()), 9);
  InputCondition condition;
  ASSERT_TRUE(condition.ParseFromString(Bytes({0x10, 0x08})));
  EXPECT_EQ(static_cast<int>(condition.operator_()), 8);
}

TEST(PowerManagerConfigWireTest, ConcatenatedMessagesMerge) {
  PowerManagerConfig first;
  StateMachine* machine = first.add_state_machines();
  machine->set_name("thermal");
  first.add_mode_maps()->add_entries()->set_mode(POWER_MODE_NORMAL);
  PowerManagerConfig second;
  second.add_state_machines()->set_name("battery");

  PowerManagerConfig merged;
  // Joining two serialisations acts like merging the messages: repeated fields are appended in
  // input order, so "thermal" stays ahead of "battery", and the mode map of the first is kept.
  ASSERT_TRUE(merged.ParseFromString(first.SerializeAsString() +
                                     second.SerializeAsString()));
  ASSERT_EQ(merged.state_machines_size(), 2);
  EXPECT_EQ(merged.state_machines(0).name(), "thermal");
  EXPECT_EQ(merged.state_machines(1).name(), "battery");
  EXPECT_EQ(merged.mode_maps_size(), 1);

  // A single sub-message given twice is merged, not replaced.
  StateMachine a;
  a.mutable_inputs()->add_sys_file_temperature_sensors()->set_name("soc");
  StateMachine b;
  b.mutable_inputs()->mutable_battery_level_sensor()->set_name("level");
  StateMachine both;
  // The inputs field occurs twice in the joined bytes. Its parts are combined, so the temperature
  // sensor from one side and the battery sensor from the other are both present.
  ASSERT_TRUE(both.ParseFromString(a.SerializeAsString() +
                                   b.SerializeAsString()));
  EXPECT_EQ(both.inputs().sys_file_temperature_sensors_size(), 1);
  EXPECT_EQ(both.inputs().battery_level_sensor().name(), "level");
}

TEST(PowerManagerConfigWireTest, UnknownFieldsAreKeptAndWrittenBack) {
  // Field 2 (not used) as a varint, field 9 with the wrong wire type.
  const std::string bytes = Bytes({0x10, 0x07, 0x4D, 1, 2, 3, 4});
  PowerManagerConfig config;
  ASSERT_TRUE(config.ParseFromString(bytes));
  EXPECT_EQ(config.state_machines_size(), 0);
  // The whole input consists of unknown fields, and they are written back in the order they
  // arrived.
  EXPECT_EQ(config.SerializeAsString(), bytes);
}

TEST(PowerManagerConfigWireTest, MalformedBytesFailAsAWhole) {
  // The first row announces five bytes and has two. In the second, 0x80 promises another varint
  // byte that the sub-message does not hold. In the third, 0xFF cannot occur in UTF-8. In the
  // last, tag 0 would mean field number 0, which the format forbids.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated sub-message", Bytes({0x0A, 0x05, 0x0A, 0x01})},
      {"truncated varint", Bytes({0x0A, 0x02, 0x08, 0x80})},
      {"string that is not UTF-8", Bytes({0x0A, 0x03, 0x0A, 0x01, 0xFF})},
      {"field number 0", Bytes({0x00, 0x01})},
  };
  for (const auto& c : cases) {
    // A new message per row keeps the rows independent of each other.
    PowerManagerConfig config;
    EXPECT_FALSE(config.ParseFromString(c.bytes)) << c.name;
  }
}

}  // namespace
}  // namespace ondrel::iot::power::config
