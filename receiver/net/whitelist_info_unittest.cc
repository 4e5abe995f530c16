#include "receiver/net/whitelist_info.h"

#include <set>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "receiver/proto/whitelist_info.pb.h"

namespace ondrel {
namespace {

using Message = receiver::proto::WhitelistInfo;

TEST(WhitelistInfoTest, MasksKeepKnownBitsAndLogTheRest) {
  Message message;
  for (int32_t v : {1, 4, 3, 16}) message.add_whitelisting_flags(v);
  for (int32_t v : {1, 64, 32768, 65536, 0, 3}) {
    message.add_whitelisting_headers(v);
  }
  base::test::ScopedLogCapture log;
  WhitelistInfo info;
  info.ParseFromProto(message);

  EXPECT_EQ(info.flags, 1u | 4u | 16u);
  EXPECT_EQ(info.headers, 1u | 64u | 32768u);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "Received unknown whitelisting flag: 3",
                                "Received unknown whitelisting header: 65536",
                                "Received unknown whitelisting header: 0",
                                "Received unknown whitelisting header: 3"}));
}

TEST(WhitelistInfoTest, ExtendedFeatureFlagsSortedWithoutDuplicates) {
  Message message;
  for (int32_t v : {8192, 1035, 2, 2, 134217728, 1025, 0, 268435456, 1039}) {
    message.add_extended_feature_flags(v);
  }
  base::test::ScopedLogCapture log;
  WhitelistInfo info;
  info.ParseFromProto(message);

  EXPECT_EQ(info.extended_feature_flags,
            (std::set<int32_t>{0, 2, 1025, 1039, 134217728}));
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "Unknown extended feature flag: 8192",
                                "Unknown extended feature flag: 1035",
                                "Unknown extended feature flag: 268435456"}));
}

TEST(WhitelistInfoTest, ClaimSetTemplate) {
  const struct {
    const char* label;
    const char* json;  // Null: field absent.
    bool parsed;
  } kCases[] = {
      {"absent", nullptr, false},
      {"dictionary", R"({"iss": "dock", "n": 1})", true},
      {"list", "[1, 2]", false},
      {"malformed", "{\"iss\": ", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Message message;
    if (c.json) message.set_claim_set_template(c.json);
    base::test::ScopedLogCapture log;
    WhitelistInfo info;
    info.ParseFromProto(message);
    EXPECT_EQ(info.claim_set_template.size(), c.parsed ? 2u : 0u);
    const bool logged =
        log.Contains(logging::LOGGING_ERROR,
                     std::string("Could not parse claim_set_template: ") +
                         (c.json ? c.json : ""));
    EXPECT_EQ(logged, c.json && !c.parsed);
  }
}

Message FullMessage() {
  Message message;
  message.add_whitelisting_flags(8);
  message.add_list_a("a");
  message.set_token_lifetime_seconds(600);
  message.add_whitelisting_headers(512);
  message.set_claim_set_template(R"({"iss": "dock"})");
  message.set_text("private");
  message.set_flag_a(true);
  message.add_extended_feature_flags(4);
  message.add_list_b("b");
  message.add_list_c(7);
  message.add_list_d("d");
  message.set_flag_b(true);
  return message;
}

TEST(WhitelistInfoTest, ParseResetsEarlierValues) {
  WhitelistInfo info;
  info.ParseFromProto(FullMessage());
  EXPECT_EQ(info.token_lifetime_seconds, 600);
  info.ParseFromProto(Message());
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.headers, 0u);
  EXPECT_TRUE(info.extended_feature_flags.empty());
  EXPECT_TRUE(info.list_a.empty() && info.list_b.empty() &&
              info.list_c.empty() && info.list_d.empty());
  EXPECT_EQ(info.token_lifetime_seconds, 0);
  EXPECT_TRUE(info.claim_set_template.empty());
  EXPECT_EQ(info.text, "");
  EXPECT_FALSE(info.flag_a || info.flag_b);
}

TEST(WhitelistInfoTest, CloneIsDeep) {
  WhitelistInfo info;
  info.ParseFromProto(FullMessage());
  std::unique_ptr<WhitelistInfo> copy = info.Clone();
  copy->claim_set_template.Set("iss", "other");

  EXPECT_EQ(*info.claim_set_template.FindString("iss"), "dock");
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
