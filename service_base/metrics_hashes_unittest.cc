/*
 * Pins the exact numbers for known texts, including byte order, field widths and failure values,
 * since a changed result would give the same identifier a different number. The last test covers
 * the legacy table lookup with rows of its own.
 */
#include "service_base/metrics_hashes.h"

#include <cstdint>
#include <string>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "service_base/legacy_app_id_mapper.h"

namespace ondrel {
namespace {

TEST(MetricsHashesTest, HashMetricNameIsTheMd5PrefixBigEndian) {
  EXPECT_EQ(HashMetricName(""), 0xd41d8cd98f00b204ull);
  EXPECT_EQ(HashMetricName("Dovrel.BlockedMetrics"), 0xacc91634b61818c1ull);
}

TEST(MetricsHashesTest, HashBuildNumber64) {
  // Covers each field layout and each way to fail: too many pieces, an empty one, a non-number, a
  // sign and a value over 32 bits. In the masked case 65537 is 0x10001, whose low 16 bits are 1.
  const struct {
    const char* text;
    int64_t expected;
  } kCases[] = {
      {"1.2.3", 0x0001000200000003},
      {"1.2.3.4", 0x0001000200030004},
      {"1.2", 0x0000000100000002},
      {"7", 7},
      {"4294967295", 4294967295},
      {" 1 . 2 ", 0x0000000100000002},
      // Each field keeps only its low bits.
      {"65537.0.0.1", 0x0001000000000001},
      {"1.2.3.4.5", -1},
      {"1..2", -1},
      {"", -1},
      {"1.x", -1},
      {"-1", -1},
      {"4294967296", -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HashBuildNumber64(c.text), c.expected) << c.text;
  }
}

TEST(MetricsHashesTest, HashSdkVersion) {
  // Unlike HashBuildNumber64, an empty text gives 0, a fifth piece is ignored, and missing pieces
  // leave low zero fields.
  const struct {
    const char* text;
    int64_t expected;
  } kCases[] = {
      {"", 0},
      {"1.2", 0x0001000200000000},
      {"1.2.3.4", 0x0001000200030004},
      {"1.2.3.4.5", 0x0001000200030004},
      {"1.2.3.4.x", 0x0001000200030004},  // Beyond the fourth: ignored.
      {"65537", 0x0001000000000000},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HashSdkVersion(c.text), c.expected) << c.text;
  }
}

TEST(MetricsHashesTest, HashSdkVersionLogsBadPiece) {
  base::test::ScopedLogCapture log;
  EXPECT_EQ(HashSdkVersion("1.x"), -1);
  EXPECT_EQ(HashSdkVersion("1..2"), -1);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Sdk version 1.x is not in correct format."));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Sdk version 1..2 is not in correct format."));
}

TEST(MetricsHashesTest, HashGuid64) {
  // Only the first 16 digits count, in either case, so the first two texts agree despite different
  // endings. A prefix or sign must give 0.
  const struct {
    const char* text;
    uint64_t expected;
  } kCases[] = {
      {"01234567-89ab-cdef-0123-456789abcdef", 0x0123456789ABCDEF},
      {"01234567-89AB-CDEF-FFFF-FFFFFFFFFFFF", 0x0123456789ABCDEF},
      {"0123456789abcdef", 0x0123456789ABCDEF},
      {"01234567-89ab-cdeg-0123-456789abcdef", 0},
      {"0x234567-89ab-cdef-0123-456789abcdef", 0},
      {"+1234567-89ab-cdef-0123-456789abcdef", 0},
      // Fewer than 16 digits: the ones there are.
      {"12-34", 0x1234},
      {"", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(HashGuid64(c.text), c.expected) << c.text;
  }
}

TEST(MetricsHashesTest, HashToUint32IsLittleEndianDigestPrefix) {
  // SHA-1("abc") = a9993e36...; SHA-1("") = da39a3ee...
  EXPECT_EQ(HashToUint32("abc"), 0x363E99A9u);
  // Bytes da 39 a3 ee are read lowest first, giving 0xEEA339DA.
  EXPECT_EQ(HashToUint32(""), 0xEEA339DAu);
  EXPECT_EQ(ParseOrHashToUint32("abc"), 0x363E99A9u);
  EXPECT_EQ(ParseOrHashToUint32("12345"), 12345u);
  EXPECT_EQ(ParseOrHashToUint32("4294967295"), 4294967295u);
  // One past the largest 32-bit value, so it takes the hash path.
  EXPECT_EQ(ParseOrHashToUint32("4294967296"), HashToUint32("4294967296"));
}

TEST(MetricsHashesTest, HashAppId32) {
  EXPECT_EQ(HashAppId32("0A1b2C3d"), 0x0A1B2C3Du);
  base::test::ScopedLogCapture log;
  // Nine characters, or eight that are not all hexadecimal digits, go to
  // the legacy table, which knows none of them.
  EXPECT_EQ(HashAppId32("0A1B2C3D4"), LegacyAppIdMapperImpl::kUnknownAppId);
  // Eight characters long, but the x is not a hexadecimal digit.
  EXPECT_EQ(HashAppId32("0x1B2C3D"), LegacyAppIdMapperImpl::kUnknownAppId);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "Unknown app_id 0A1B2C3D4"));
}

TEST(LegacyAppIdMapperTest, FirstExactMatchWins) {
  // "Player" appears twice with different ids, so a lookup in which the last match won would
  // return 3.
  const LegacyAppIdMapperImpl::Row kRows[] = {
      {"Player", 1}, {"player", 2}, {"Player", 3}};
  // Holds a span over kRows, not a copy, so the array must outlive the mapper.
  LegacyAppIdMapperImpl mapper(kRows);
  EXPECT_EQ(mapper.Map("Player"), 1u);
  EXPECT_EQ(mapper.Map("player"), 2u);
  base::test::ScopedLogCapture log;
  EXPECT_EQ(mapper.Map("PLAYER"), LegacyAppIdMapperImpl::kUnknownAppId);
  // Compares the whole list, so exactly one message may be logged.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Unknown app_id PLAYER"});
}

}  // namespace
}  // namespace ondrel
