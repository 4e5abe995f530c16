/*
 * Checks the event builders through what they release: setters are called on a builder, Release()
 * hands over the finished event, and the expectations read that event's fields. Most setters are
 * covered by one table whose rows pair a setter call with a predicate on the resulting event, each
 * row run on a new builder. Separate tests cover what the table does not: the default timestamp
 * under a mocked clock, a log line, the exact serialised bytes, and the inert builder, which
 * releases no event at all.
 */
#include "iot_services/metrics/event_builder.h"

#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "net/base/ip_address.h"
#include "service_base/metrics_hashes.h"

namespace ondrel {
namespace {

class EventBuilderTest : public testing::Test {
 protected:
  // The verbose log level is process-wide, so the level raised by one test has to be put back or
  // it would carry over into the tests that follow.
  void TearDown() override { logging::SetVlogLevel(0); }

  // With mock time the clock moves only when a test advances it, so two readings of Now() with no
  // advance between them are equal.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
};

TEST_F(EventBuilderTest, NewEventCarriesTheMonotonicTimeAndName) {
  // 1999 us is one microsecond short of 2 ms, so the advance is not a whole number of milliseconds
  // and the expected time depends on truncating division.
  task_environment_.FastForwardBy(base::TimeDelta::FromMicroseconds(1999));
  // Read before the builder exists; since the mocked clock stands still from here on, the builder
  // must arrive at the same millisecond.
  const int64_t now_ms = base::TimeTicks::Now().ToInternalValue() / 1000;
  IotEventBuilder builder;
  builder.SetName("Quillo.Test");
  EXPECT_EQ(builder.GetName(), "Quillo.Test");
  auto event = builder.Release();
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->has_time_ms());
  EXPECT_EQ(event->time_ms(), now_ms);
  EXPECT_EQ(event->name_digest(), HashMetricName("Quillo.Test"));
}

// Each setter fills its field (and only that one) with the transformed
// value.
TEST_F(EventBuilderTest, SetterTable) {
  // One row: |set| is applied to an empty builder, |check| judges the released event, and |what|
  // names the row in a failure message.
  struct Case {
    const char* what;
    std::function<void(EventBuilder&)> set;
    std::function<bool(const QuilloEventProto&)> check;
  };
  const Case cases[] = {
      {"SetTime truncates to ms",
       [](EventBuilder& b) {
         // 123999 us / 1000 = 123.999, which has to come out as 123 and not be rounded to 124.
         b.SetTime(base::TimeTicks::FromInternalValue(123999));
       },
       [](const QuilloEventProto& e) { return e.time_ms() == 123; }},
      {"SetTime keeps the maximum extreme",
       [](EventBuilder& b) { b.SetTime(base::TimeTicks::Max()); },
       [](const QuilloEventProto& e) {
         // The largest tick value stands for "no limit" and must pass through unscaled; plain
         // division by 1000 would give 9223372036854775 instead.
         return e.time_ms() == std::numeric_limits<int64_t>::max();
       }},
      {"SetTime keeps the minimum extreme",
       [](EventBuilder& b) {
         b.SetTime(base::TimeTicks::FromInternalValue(
             std::numeric_limits<int64_t>::min()));
       },
       [](const QuilloEventProto& e) {
         // The same exemption from scaling at the negative end.
         return e.time_ms() == std::numeric_limits<int64_t>::min();
       }},
      {"SetAppId hashes", [](EventBuilder& b) { b.SetAppId("0000ABCD"); },
       [](const QuilloEventProto& e) { return e.app_id() == 0xABCDu; }},
      {"SetAppIdAlt is SetAppId",
       [](EventBuilder& b) { b.SetAppIdAlt("0000ABCD"); },
       [](const QuilloEventProto& e) { return e.app_id() == 0xABCDu; }},
      {"SetAppIdPrefix uses 8 characters",
       [](EventBuilder& b) { b.SetAppIdPrefix("0000ABCDxyz"); },
       [](const QuilloEventProto& e) { return e.app_id() == 0xABCDu; }},
      {"SetAppIdPrefix with a short text hashes all of it",
       [](EventBuilder& b) { b.SetAppIdPrefix("abc"); },
       [](const QuilloEventProto& e) {
         // With fewer than 8 characters there is nothing to cut off, so the result equals the hash
         // of the whole text.
         return e.app_id() == HashAppId32("abc");
       }},
      {"SetSecondAppId", [](EventBuilder& b) { b.SetSecondAppId("00000001"); },
       [](const QuilloEventProto& e) { return e.second_app_id() == 1u; }},
      {"SetSessionId",
       [](EventBuilder& b) {
         b.SetSessionId("01234567-89ab-cdef-0000-000000000000");
       },
       [](const QuilloEventProto& e) {
         // The id is the first 16 hex digits with the dashes skipped: 01234567, 89ab and cdef join
         // into 0x0123456789abcdef, and the remaining digits do not show in it.
         return e.session_id() == 0x0123456789abcdefull;
       }},
      {"SetSdkVersion", [](EventBuilder& b) { b.SetSdkVersion("1.2"); },
       [](const QuilloEventProto& e) {
         // Each version component takes 16 bits from the top down: 1 gives 0x0001, 2 gives 0x0002,
         // and the lower 32 bits stay zero.
         return e.sdk_version() == 0x0001000200000000ull;
       }},
      {"SetSecondSdkVersion",
       [](EventBuilder& b) { b.SetSecondSdkVersion("1"); },
       [](const QuilloEventProto& e) {
         // Components absent from the text count as zero, so "1" fills just the top 16 bits.
         return e.second_sdk_version() == 0x0001000000000000ull;
       }},
      {"SetConnectionIds",
       [](EventBuilder& b) { b.SetConnectionIds("4294967295", "x"); },
       [](const QuilloEventProto& e) {
         // A decimal text is taken as the number itself, here the largest 32-bit value, while a
         // text that is not a number is hashed.
         return e.connection_id() == 0xFFFFFFFFu &&
                e.second_connection_id() == HashToUint32("x");
       }},
      {"SetNameHash10", [](EventBuilder& b) { b.SetNameHash10("n"); },
       [](const QuilloEventProto& e) {
         return e.name_hash_10() == HashMetricName("n");
       }},
      {"SetValue", [](EventBuilder& b) { b.SetValue(-5); },
       [](const QuilloEventProto& e) { return e.value() == -5; }},
      {"SetValue12", [](EventBuilder& b) { b.SetValue12(12); },
       [](const QuilloEventProto& e) { return e.value_12() == 12u; }},
      {"SetValue18", [](EventBuilder& b) { b.SetValue18(18); },
       [](const QuilloEventProto& e) { return e.value_18() == 18; }},
      {"SetValue24", [](EventBuilder& b) { b.SetValue24(24); },
       [](const QuilloEventProto& e) { return e.value_24() == 24u; }},
      {"texts",
       [](EventBuilder& b) {
         b.SetText11("11").SetText13("13").SetText16("16").SetText17("17");
         b.SetText20("20").SetText21("21").SetText25("25").SetText28("28");
       },
       [](const QuilloEventProto& e) {
         // Every text differs from the others, so a setter writing to the wrong field makes the
         // comparison fail.
         return e.text_11() == "11" && e.text_13() == "13" &&
                e.text_16() == "16" && e.text_17() == "17" &&
                e.text_20() == "20" && e.text_21() == "21" &&
                e.text_25() == "25" && e.text_28() == "28";
       }},
      {"SetAuditReport", [](EventBuilder& b) { b.SetAuditReport("{}"); },
       [](const QuilloEventProto& e) { return e.audit_report() == "{}"; }},
      {"SetFloatValues replaces the list",
       [](EventBuilder& b) {
         b.SetFloatValues({1, 2, 3});
         b.SetFloatValues({4});
       },
       [](const QuilloEventProto& e) {
         // Appending would have left four values; one value of 4 shows that the first list is
         // gone.
         return e.float_values_size() == 1 && e.float_values(0) == 4;
       }},
      {"AddMetadata appends",
       [](EventBuilder& b) { b.AddMetadata("a", 1).AddMetadata("b", 2); },
       [](const QuilloEventProto& e) {
         // Looking at the name of the first entry and the value of the second confirms both the
         // count and the order of insertion.
         return e.metadata_size() == 2 &&
                e.metadata(0).name_digest() == HashMetricName("a") &&
                e.metadata(1).value() == 2;
       }},
      {"SetEnum26 in range", [](EventBuilder& b) { b.SetEnum26(4); },
       [](const QuilloEventProto& e) { return e.enum_26() == 4; }},
      {"SetEnum26 above the range",
       [](EventBuilder& b) { b.SetEnum26(5); },
       [](const QuilloEventProto& e) { return !e.has_enum_26(); }},
      {"SetEnum26 negative", [](EventBuilder& b) { b.SetEnum26(-1); },
       [](const QuilloEventProto& e) { return !e.has_enum_26(); }},
      {"IPv4 fragment",
       [](EventBuilder& b) {
         // The fragment is the last two address bytes: 1 and 23 are 0x01 and 0x17, giving 0x0117.
         // The upper half is zero because no connection id was set before.
         b.SetSenderIpFragment(net::IPAddress(192, 168, 1, 23));
       },
       [](const QuilloEventProto& e) { return e.connection_id() == 0x0117u; }},
      {"IPv6 fragment: last two bytes",
       [](EventBuilder& b) {
         const uint8_t bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0xAB, 0xCD};
         b.SetSenderIpFragment(net::IPAddress(bytes, 16));
       },
       [](const QuilloEventProto& e) { return e.connection_id() == 0xABCDu; }},
      {"fragment keeps the upper half",
       [](EventBuilder& b) {
         // Starting from all ones makes untouched bits visible: the low 16 bits become 0x0102 and
         // the high 16 stay 0xFFFF.
         b.SetConnectionIds("4294967295", "");
         b.SetSenderIpFragment(net::IPAddress(10, 0, 1, 2));
       },
       [](const QuilloEventProto& e) {
         return e.connection_id() == 0xFFFF0102u;
       }},
      {"SetConnectionIds overwrites the fragment",
       [](EventBuilder& b) {
         // The reverse order of the row above. A connection id replaces all 32 bits, so a fragment
         // has to be set after it to survive.
         b.SetSenderIpFragment(net::IPAddress(10, 0, 1, 2));
         b.SetConnectionIds("7", "");
       },
       [](const QuilloEventProto& e) { return e.connection_id() == 7u; }},
      {"SetSenderFlag sets only bit 31",
       [](EventBuilder& b) {
         // 7 with bit 31 added is 0x80000007; the low bits of the id are kept.
         b.SetConnectionIds("7", "");
         b.SetSenderFlag(true);
       },
       [](const QuilloEventProto& e) {
         return e.connection_id() == 0x80000007u;
       }},
      {"SetSenderFlag false clears bit 31",
       [](EventBuilder& b) {
         // Begins with every bit set, since clearing a bit that was already zero would prove
         // nothing.
         b.SetConnectionIds("4294967295", "");
         b.SetSenderFlag(false);
       },
       [](const QuilloEventProto& e) {
         return e.connection_id() == 0x7FFFFFFFu;
       }},
      {"MergeFrom: scalars overwrite, repeated append",
       [](EventBuilder& b) {
         b.SetValue(1).AddMetadata("a", 1);
         QuilloEventProto other;
         other.set_value(2);
         other.add_metadata()->set_value(9);
         // Merging a null event must be accepted and leave the builder as it was.
         b.MergeFrom(&other).MergeFrom(nullptr);
       },
       [](const QuilloEventProto& e) {
         // The merged value 2 replaces 1, while the one metadata entry on each side adds up to
         // two.
         return e.value() == 2 && e.metadata_size() == 2;
       }},
  };
  for (const Case& c : cases) {
    // A new builder for each row keeps fields set by one row from satisfying or breaking the check
    // of another.
    IotEventBuilder builder;
    c.set(builder);
    auto event = builder.Release();
    // Stops the test on a null event because the next line dereferences it; a failed check below
    // lets the remaining rows run.
    ASSERT_TRUE(event) << c.what;
    EXPECT_TRUE(c.check(*event)) << c.what << ": " << event->DebugString();
  }
}

TEST_F(EventBuilderTest, OddSizedSenderAddressZeroesTheFragment) {
  base::test::ScopedLogCapture log;
  // The message is expected at verbose level 1, which is off by default. The capture above must
  // already be in place when the setter runs.
  logging::SetVlogLevel(1);
  IotEventBuilder builder;
  // All ones again, so the expected 0xFFFF0000 shows that just the low half is zeroed and the
  // upper half is kept.
  builder.SetConnectionIds("4294967295", "");
  const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  builder.SetSenderIpFragment(net::IPAddress(bytes, 6));
  EXPECT_EQ(builder.Release()->connection_id(), 0xFFFF0000u);
  // Verbose messages carry the negated level as their severity, hence -1 for level 1.
  EXPECT_TRUE(log.Contains(
      -1, "Sender IP is not IPv4 or IPv6; zeroing out sender fragment."));
}

// The bytes a receiver gets for a typical device event.
TEST_F(EventBuilderTest, GoldenBytes) {
  IotEventBuilder builder;
  builder.SetName("");  // MD5 of "" = d41d8cd98f00b204...
  // Replaces the clock reading with a fixed time, without which the bytes would differ between
  // runs: 300000 us is 300 ms.
  builder.SetTime(base::TimeTicks::FromInternalValue(300000));
  builder.SetValue(7);
  builder.AddMetadata("", 1);
  // The length is given explicitly because the bytes contain zeros, and a string built from the
  // bare literal would end at the first of them. The four pieces are 9 + 3 + 2 + 13 = 27 bytes
  // long.
  const std::string expected(
      "\x09\x04\xb2\x00\x8f\xd9\x8c\x1d\xd4"  // name_digest
      "\x10\xac\x02"                          // time_ms 300
      "\x40\x07"                              // value 7
      "\x72\x0b\x09\x04\xb2\x00\x8f\xd9\x8c\x1d\xd4\x10\x01",  // metadata
      27);
  EXPECT_EQ(builder.Release()->SerializeAsString(), expected);
}

// The inert builder accepts the same chained calls but keeps nothing, so code that releases a
// builder of unknown kind has to expect a null event.
TEST_F(EventBuilderTest, InertBuilderRecordsNothing) {
  InertEventBuilder builder;
  builder.SetName("x").SetValue(1).AddMetadata("a", 2);
  EXPECT_EQ(builder.GetName(), "");
  EXPECT_EQ(builder.Release(), nullptr);
}

}  // namespace
}  // namespace ondrel
