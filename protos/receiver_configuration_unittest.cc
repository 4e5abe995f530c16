// Wire-level checks of the receiver configuration: what the configuration
// service sends must parse, and must serialise back byte for byte as the
// schema fixes it (field order, packing, closed enums, unknown fields).

#include <cstdint>
#include <initializer_list>
#include <string>

#include "gtest/gtest.h"
#include "protos/receiver_configuration.pb.h"

namespace ondrel::receiver::proto {
namespace {

// Takes the bytes as a range, so zeros inside a message do not cut the string short.
std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(ReceiverConfigurationWireTest, TypeNamesCarryThePackage) {
  // The rows give names without the package, and the loop puts the common prefix in front. Nested
  // messages carry their outer name with a dot.
  const struct {
    std::string actual;
    const char* name;
  } kCases[] = {
      {BaseConfiguration().GetTypeName(), "BaseConfiguration"},
      {BaseConfiguration::EnabledAppTag().GetTypeName(), "BaseConfiguration.EnabledAppTag"},
      {DeviceConfiguration().GetTypeName(), "DeviceConfiguration"},
      {DeviceConfiguration::RefreshInterval().GetTypeName(),
       "DeviceConfiguration.RefreshInterval"},
      {PreloadConfiguration().GetTypeName(), "PreloadConfiguration"},
      {UrlReplacement().GetTypeName(), "UrlReplacement"},
      {OverTheAirConfiguration().GetTypeName(), "OverTheAirConfiguration"},
      {LocalNetworkKey().GetTypeName(), "LocalNetworkKey"},
      {KestrixTvAppInstallerSettings().GetTypeName(), "KestrixTvAppInstallerSettings"},
      {DeviceSettingsModification().GetTypeName(), "DeviceSettingsModification"},
      {DeviceSettings().GetTypeName(), "DeviceSettings"},
      {ApplicationConfig().GetTypeName(), "ApplicationConfig"},
      {LaunchInfo().GetTypeName(), "LaunchInfo"},
      {DialInfo().GetTypeName(), "DialInfo"},
      {ApplicationSettings().GetTypeName(), "ApplicationSettings"},
      {ApplicationCapabilities().GetTypeName(), "ApplicationCapabilities"},
      {WhitelistInfo().GetTypeName(), "WhitelistInfo"},
      {DeviceCapabilities().GetTypeName(), "DeviceCapabilities"},
      {RemoteControlAppConfiguration().GetTypeName(), "RemoteControlAppConfiguration"},
      {RemoteControlAppConfiguration::RemoteControlMapEntry().GetTypeName(),
       "RemoteControlAppConfiguration.RemoteControlMapEntry"},
      {LocalizedPromoAssets().GetTypeName(), "LocalizedPromoAssets"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.actual, std::string("ondrel.receiver.proto.") + c.name);
  }
}

TEST(ReceiverConfigurationWireTest, DefaultsAreReadButNeverWritten) {
  // These getters run on new messages, so the values come from the schema's defaults and not from
  // any input.
  EXPECT_EQ(WhitelistInfo().expiry_seconds(), 86400);
  EXPECT_EQ(LaunchInfo().code_1(), LaunchInfo::CODE_1);
  EXPECT_TRUE(LaunchInfo().flag_5());
  EXPECT_EQ(PreloadConfiguration().number_2(), 1u);
  EXPECT_TRUE(DeviceConfiguration().flag_2());
  EXPECT_TRUE(ApplicationSettings().flag_1());
  EXPECT_TRUE(DeviceCapabilities().flag_1());

  // Presence, not the value, decides what is written.
  WhitelistInfo explicit_default;
  // The bytes are tag 0x18 for field 3 and 86400 as a varint: 5 * 16384 + 35 * 128 + 0 gives 80 A3
  // 05, lowest group first.
  explicit_default.set_expiry_seconds(86400);
  EXPECT_EQ(explicit_default.SerializeAsString(),
            Bytes({0x18, 0x80, 0xA3, 0x05}));
  EXPECT_EQ(WhitelistInfo().SerializeAsString(), "");
  // Holds for an empty message, so no field has to be set before it can be written or parsed.
  EXPECT_TRUE(WhitelistInfo().IsInitialized());
}

// Each row parses |input| as the message type and serialises it again.
template <typename Message>
std::string Reserialised(const std::string& input) {
  Message message;
  // ASSERT cannot be used in a function that returns a value, because it leaves with a bare
  // return. On a failed parse the test is marked as failed and the function still returns whatever
  // the message holds.
  EXPECT_TRUE(message.ParseFromString(input));
  return message.SerializeAsString();
}

TEST(ReceiverConfigurationWireTest, RoundTrips) {
  // The function pointer selects the message type, so rows for different messages fit in one
  // table. Input and output are kept apart because many rows are expected to come back in another
  // form.
  struct Case {
    const char* name;
    std::string (*reserialise)(const std::string&);
    std::string input;
    std::string output;
  };
  // In the first row, flags 1, 3 and 8 arrive packed; 3 is not in the enum, so the list shrinks to
  // 1 and 8, and 08 03 follows after field 6. In the headers row, 64 and 32768 stay in the list
  // while 65536, written 80 80 04, moves out. The base row arrives in the order 6, 4, 3 and leaves
  // as 3, 4, 6.
  const Case kCases[] = {
      {"a flag outside the enum is kept as an unknown varint, last",
       &Reserialised<WhitelistInfo>,
       Bytes({0x0A, 0x03, 0x01, 0x03, 0x08, 0x32, 0x01, 'p'}),
       Bytes({0x0A, 0x02, 0x01, 0x08, 0x32, 0x01, 'p', 0x08, 0x03})},
      {"unpacked flags are written packed", &Reserialised<WhitelistInfo>,
       Bytes({0x08, 0x01, 0x08, 0x08}), Bytes({0x0A, 0x02, 0x01, 0x08})},
      {"headers: every bit up to 32768 is kept", &Reserialised<WhitelistInfo>,
       Bytes({0x20, 0x40, 0x20, 0x80, 0x80, 0x02, 0x20, 0x80, 0x80, 0x04}),
       Bytes({0x22, 0x04, 0x40, 0x80, 0x80, 0x02, 0x20, 0x80, 0x80, 0x04})},
      {"field 7 has no 8192", &Reserialised<WhitelistInfo>,
       Bytes({0x3A, 0x06, 0x80, 0x40, 0x80, 0x80, 0x80, 0x40}),
       Bytes({0x3A, 0x04, 0x80, 0x80, 0x80, 0x40, 0x38, 0x80, 0x40})},
      {"extended flags: 1035 is in the enum, 8192 is not",
       &Reserialised<WhitelistInfo>,
       Bytes({0x4A, 0x05, 0x8B, 0x08, 0x80, 0x40, 0x00}),
       Bytes({0x4A, 0x03, 0x8B, 0x08, 0x00, 0x48, 0x80, 0x40})},
      {"field 11 packed in, unpacked out", &Reserialised<WhitelistInfo>,
       Bytes({0x5A, 0x02, 0x07, 0x09}), Bytes({0x58, 0x07, 0x58, 0x09})},
      {"base fields 3, 4 and 6 packed in, unpacked out",
       &Reserialised<BaseConfiguration>,
       Bytes({0x32, 0x01, 0x07, 0x22, 0x01, 0x02, 0x1A, 0x02, 0x05, 0x06}),
       Bytes({0x18, 0x05, 0x18, 0x06, 0x20, 0x02, 0x30, 0x07})},
      {"application field 9 packed in, unpacked out",
       &Reserialised<ApplicationConfig>, Bytes({0x4A, 0x01, 0x03}),
       Bytes({0x48, 0x03})},
      {"device configuration keeps its field 7 after the declared ones",
       &Reserialised<DeviceConfiguration>,
       Bytes({0x3A, 0x01, 'x', 0x0A, 0x01, 's'}),
       Bytes({0x0A, 0x01, 's', 0x3A, 0x01, 'x'})},
      {"application capabilities keep everything",
       &Reserialised<ApplicationCapabilities>,
       Bytes({0x08, 0x01, 0x12, 0x01, 'a'}),
       Bytes({0x08, 0x01, 0x12, 0x01, 'a'})},
      {"launch code 0 is outside its enum", &Reserialised<LaunchInfo>,
       Bytes({0x08, 0x00, 0x08, 0x02}), Bytes({0x08, 0x02, 0x08, 0x00})},
      {"preload code 5 is outside its enum",
       &Reserialised<PreloadConfiguration>, Bytes({0x18, 0x05}),
       Bytes({0x18, 0x05})},
      {"fixed 32 bits, little-endian",
       &Reserialised<BaseConfiguration::EnabledAppTag>,
       Bytes({0x0D, 0x04, 0x03, 0x02, 0x01}),
       Bytes({0x0D, 0x04, 0x03, 0x02, 0x01})},
      {"a 64-bit varint of ten bytes", &Reserialised<LocalNetworkKey>,
       Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
              0x01}),
       Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
              0x01})},
      {"remote control map entries", &Reserialised<RemoteControlAppConfiguration>,
       Bytes({0x12, 0x04, 0x08, 0x01, 0x10, 0x02, 0x08, 0x09}),
       Bytes({0x08, 0x09, 0x12, 0x04, 0x08, 0x01, 0x10, 0x02})},
      {"text is not checked for UTF-8", &Reserialised<LocalizedPromoAssets>,
       Bytes({0x0A, 0x02, 0xFF, 0xFE}), Bytes({0x0A, 0x02, 0xFF, 0xFE})},
  };
  for (const Case& c : kCases) {
    // A refused input is reported inside Reserialised, without the row's name; a difference in the
    // output is reported here with it.
    EXPECT_EQ(c.reserialise(c.input), c.output) << c.name;
  }
}

// Looks at the parsed fields themselves. The byte comparisons show where a rejected value is
// written, not what a reader of the list gets to see.
TEST(ReceiverConfigurationWireTest, ClosedEnumsKeepOnlyTheirValues) {
  WhitelistInfo info;
  // Field 1 carries 1, 3, 8 and field 9 carries 1035 and 2. The varint 8B 08 is 11 + 8 * 128 =
  // 1035.
  ASSERT_TRUE(info.ParseFromString(
      Bytes({0x0A, 0x03, 0x01, 0x03, 0x08, 0x4A, 0x03, 0x8B, 0x08, 0x02})));
  ASSERT_EQ(info.whitelisting_flags_size(), 2);
  EXPECT_EQ(info.whitelisting_flags(0), WhitelistInfo::WHITELISTED_FOR_TLS_CLIENT_CERT);
  // The rejected 3 leaves no gap: 8 moves up to index 1, so positions in the list can differ from
  // positions in the input.
  EXPECT_EQ(info.whitelisting_flags(1), WhitelistInfo::INCLUDE_CERT_IN_JWT);
  ASSERT_EQ(info.extended_feature_flags_size(), 2);
  EXPECT_EQ(info.extended_feature_flags(0), 1035);

  LaunchInfo launch;
  ASSERT_TRUE(launch.ParseFromString(Bytes({0x08, 0x00})));
  // The rejected 0 does not count as set, and the getter falls back to the default. Code that
  // needs to know whether a code was sent has to ask for presence.
  EXPECT_FALSE(launch.has_code_1());
  EXPECT_EQ(launch.code_1(), LaunchInfo::CODE_1);
}

TEST(ReceiverConfigurationWireTest, ApplicationsNestAndCopyWhole) {
  // The inner application mixes strings, sub-messages, a negative number and a repeated message,
  // so a loss in any of these would show in the byte comparison below.
  ApplicationConfig inner;
  inner.set_app_id("INNER");
  inner.mutable_launch_info()->set_text_2("launch");
  inner.mutable_whitelist_info()->set_expiry_seconds(60);
  inner.add_numbers_9(-1);
  inner.add_localized_promo_assets()->set_text_4("promo");
  inner.set_text_12("twelve");
  BaseConfiguration config;
  // The pointer refers to an element owned by the configuration; it is used for filling in before
  // the message is written.
  ApplicationConfig* outer = config.add_application_configs();
  outer->set_app_id("OUTER");
  *outer->add_application_configs() = inner;
  config.mutable_device_configuration()->set_platform_settings("{}");

  BaseConfiguration parsed;
  ASSERT_TRUE(parsed.ParseFromString(config.SerializeAsString()));
  // The nested count is checked before the reference is taken, as indexing an empty list is not
  // allowed.
  ASSERT_EQ(parsed.application_configs(0).application_configs_size(), 1);
  const ApplicationConfig& nested =
      parsed.application_configs(0).application_configs(0);
  // Equal bytes cover all fields of the inner message at once; the single checks after it show
  // which values those are.
  EXPECT_EQ(nested.SerializeAsString(), inner.SerializeAsString());
  EXPECT_EQ(nested.app_id(), "INNER");
  EXPECT_EQ(nested.whitelist_info().expiry_seconds(), 60);
  EXPECT_EQ(nested.numbers_9(0), -1);
  EXPECT_EQ(nested.text_12(), "twelve");

  // The copy is made from the parsed message but compared with the bytes of the one built by hand,
  // so it covers the parse and the copy together.
  BaseConfiguration copy(parsed);
  EXPECT_EQ(copy.SerializeAsString(), config.SerializeAsString());
  // A missing configuration reads as the default message.
  EXPECT_EQ(BaseConfiguration().device_configuration().platform_settings(), "");
}

TEST(ReceiverConfigurationWireTest, TruncatedInputIsRefused) {
  BaseConfiguration config;
  // Field 1 announces five bytes and two follow.
  EXPECT_FALSE(config.ParseFromString(Bytes({0x0A, 0x05, 0x0A, 0x01})));
  // Field 2 announces 127 bytes and the input ends right there, so a length with no content at all
  // is refused as well.
  EXPECT_FALSE(config.ParseFromString(Bytes({0x12, 0x7F})));
}

}  // namespace
}  // namespace ondrel::receiver::proto
