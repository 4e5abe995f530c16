/*
 * Checks how WhitelistInfo filters, resets and copies the fields of the configuration message. Two
 * tests feed serialized bytes, so that values the generated enums do not contain can be sent; the
 * others use the message's setters. Captured log lines show whether a value was refused by the
 * receiver's own checks or had already been held back by the protobuf parser.
 */
#include "receiver/net/whitelist_info.h"

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "protos/receiver_configuration.pb.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using Message = receiver::proto::WhitelistInfo;

std::string Bytes(std::initializer_list<uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The schema's enums are closed: values outside them stay unknown fields of
// the message and never reach the masks.
TEST(WhitelistInfoTest, MasksKeepOnlyTheSchemasValues) {
  Message message;
  ASSERT_TRUE(message.ParseFromString(
      Bytes({// Flags 1, 4, 3, 16.
             0x0A, 0x04, 0x01, 0x04, 0x03, 0x10,
             // Headers 1, 64, 32768, 65536, 0, 3.
             0x22, 0x0A, 0x01, 0x40, 0x80, 0x80, 0x02, 0x80, 0x80, 0x04, 0x00,
             0x03})));
  base::test::ScopedLogCapture log;
  WhitelistInfo info;
  info.ParseFromProto(message);

  // The value 3 is dropped whole: if it were merged in, bit 2 would be set and the mask would be
  // 23 instead of 21.
  EXPECT_EQ(info.flags, 1u | 4u | 16u);
  EXPECT_EQ(info.headers, 1u | 64u | 32768u);
  // No warning appears, because the refused values stay with the parser and do not reach the loops
  // in ParseFromProto().
  EXPECT_TRUE(log.messages().empty());
}

TEST(WhitelistInfoTest, ExtendedFeatureFlagsSortedWithoutDuplicates) {
  Message message;
  // 8192 and 268435456 are outside the schema's enum; 1035 is in it but
  // not a flag the receiver platform knows.
  ASSERT_TRUE(message.ParseFromString(
      Bytes({0x4A, 0x14, 0x80, 0x40, 0x8B, 0x08, 0x02, 0x02, 0x80, 0x80, 0x80,
             0x40, 0x81, 0x08, 0x00, 0x80, 0x80, 0x80, 0x80, 0x01, 0x8F,
             0x08})));
  base::test::ScopedLogCapture log;
  WhitelistInfo info;
  info.ParseFromProto(message);

  // 1025 and 1039 are the two ends of the accepted range, and 134217728 is the highest accepted
  // power of two.
  EXPECT_EQ(info.extended_feature_flags,
            (std::set<int32_t>{0, 2, 1025, 1039, 134217728}));
  // Only 1035 gets through the schema and is then refused by IsKnownExtendedFeatureFlag(), so it
  // is the one value that leaves a line.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "Unknown extended feature flag: 1035"}));
}

TEST(WhitelistInfoTest, ClaimSetTemplate) {
  const struct {
    const char* label;
    const char* json;  // Null: field absent.
    bool parsed;
    const char* logged;  // The template as the ERROR line shows it.
  } kCases[] = {
      {"absent", nullptr, false, nullptr},
      {"dictionary", R"({"iss": "dock", "n": 1})", true, nullptr},
      {"list", "[1, 2]", false, "[1, 2]"},
      {"malformed", "{\"iss\": ", false, "{\\\"iss\\\": "},
      {"a line break forges no line", "x\nERROR: forged", false,
       "x\\nERROR: forged"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Message message;
    // Skipping the setter leaves the field unset, which is different from an empty template: the
    // parser is not called and nothing is logged.
    if (c.json) message.set_claim_set_template(c.json);
    base::test::ScopedLogCapture log;
    WhitelistInfo info;
    info.ParseFromProto(message);
    // The one template that parses has two keys, "iss" and "n"; in the other cases the dictionary
    // stays empty.
    EXPECT_EQ(info.claim_set_template.size(), c.parsed ? 2u : 0u);
    std::vector<std::string> expected;
    if (c.logged) {
      expected.push_back(
          std::string("ERROR: Could not parse claim_set_template: ") +
          c.logged);
    }
    // Compares the complete list of lines, so a line break written to the log unescaped would show
    // up as an extra entry.
    EXPECT_EQ(testing_support::LogLines(log), expected);
  }
}

// Gives every field of WhitelistInfo a value that differs from its default, so that a field
// forgotten in the reset or in Clone() is noticed. A new field belongs here too.
Message FullMessage() {
  Message message;
  message.add_whitelisting_flags(Message::INCLUDE_CERT_IN_JWT);
  message.add_texts_2("a");
  message.set_expiry_seconds(600);
  message.add_whitelisting_headers(Message::QUILLO_JWT);
  message.set_claim_set_template(R"({"iss": "dock"})");
  message.set_private_data("private");
  message.set_flag_8(true);
  message.add_extended_feature_flags(Message::EXTENDED_FEATURE_4);
  message.add_texts_10("b");
  message.add_numbers_11(7);
  message.add_texts_12("d");
  message.set_flag_13(true);
  return message;
}

TEST(WhitelistInfoTest, ParseResetsEarlierValues) {
  WhitelistInfo info;
  info.ParseFromProto(FullMessage());
  // Confirms that the first parse took effect; otherwise the checks after the second one would
  // prove nothing.
  EXPECT_EQ(info.token_lifetime_seconds, 600);
  info.ParseFromProto(Message());
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.headers, 0u);
  EXPECT_TRUE(info.extended_feature_flags.empty());
  EXPECT_TRUE(info.list_a.empty() && info.list_b.empty() &&
              info.list_c.empty() && info.list_d.empty());
  // The schema's default lifetime.
  EXPECT_EQ(info.token_lifetime_seconds, 86400);
  EXPECT_TRUE(info.claim_set_template.empty());
  EXPECT_EQ(info.text, "");
  EXPECT_FALSE(info.flag_a || info.flag_b);
}

TEST(WhitelistInfoTest, CloneIsDeep) {
  WhitelistInfo info;
  info.ParseFromProto(FullMessage());
  std::unique_ptr<WhitelistInfo> copy = info.Clone();
  // Changes the copy only; the original's "iss" must still read "dock" afterwards.
  copy->claim_set_template.Set("iss", "other");

  EXPECT_EQ(*info.claim_set_template.FindString("iss"), "dock");
  // INCLUDE_CERT_IN_JWT is 8 and QUILLO_JWT is 512, the single bits set in FullMessage().
  EXPECT_EQ(copy->flags, 8u);
  EXPECT_EQ(copy->headers, 512u);
  EXPECT_EQ(copy->extended_feature_flags, std::set<int32_t>{4});
  EXPECT_EQ(copy->list_a, std::vector<std::string>{"a"});
  EXPECT_EQ(copy->token_lifetime_seconds, 600);
  EXPECT_EQ(copy->text, "private");
  EXPECT_TRUE(copy->flag_a && copy->flag_b);
  EXPECT_EQ(copy->list_b, std::vector<std::string>{"b"});
  EXPECT_EQ(copy->list_c, std::vector<int32_t>{7});
  EXPECT_EQ(copy->list_d, std::vector<std::string>{"d"});
}

}  // namespace
}  // namespace ondrel
