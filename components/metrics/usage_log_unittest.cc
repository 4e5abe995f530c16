/*
 * Checks UsageLog mostly by reading back the protobuf it builds. The fixture supplies mock time, a
 * test client and an empty provider fan-out, so what appears in a log comes from UsageLog and the
 * client alone. Histogram deltas are compared byte by byte with their wire encoding, while the cap
 * and user-action tests also read the histograms that UsageLog itself emits. The last test goes
 * through local state, saving a profile and then spoiling one stored value at a time.
 */
#include "components/metrics/usage_log.h"

#include <cctype>
#include <limits>
#include <memory>
#include <string>

#include "base/build_time.h"
#include "base/functional/bind.h"
#include "base/metrics/bucket_ranges.h"
#include "base/metrics/sample_vector.h"
#include "base/strings/string_number_conversions.h"
#include "base/system/sys_info.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/scoped_command_line.h"
#include "base/test/task_environment.h"
#include "components/metrics/provider_fan_out.h"
#include "components/metrics/saved_profile_store.h"
#include "components/metrics/test/test_local_state.h"
#include "components/metrics/test/test_metrics_service_client.h"
#include "components/prefs/pref_service.h"
#include "gtest/gtest.h"
#include "service_base/metrics_hashes.h"

namespace ondrel {
namespace {

// "0a 1b" as base::HexEncode writes those bytes: "0A1B".
std::string Golden(const std::string& spaced_hex) {
  std::string out;
  for (char c : spaced_hex) {
    if (c != ' ') out += static_cast<char>(std::toupper(c));
  }
  return out;
}

// The eight little-endian bytes of a fixed64, as HexEncode writes them.
std::string Fixed64(uint64_t value) {
  std::string bytes;
  // The cast keeps the lowest byte of each shift, so 0x0102 becomes 02 01 followed by six zero
  // bytes.
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>(value >> (8 * i));
  return base::HexEncode(bytes);
}

// Samples over custom bucket boundaries.
std::unique_ptr<base::SampleVector> Samples(
    const std::vector<int>& boundaries) {
  // N boundaries make N - 1 buckets, each including its lower bound and excluding its upper: {0,
  // 1, 5} gives [0, 1) and [1, 5).
  auto ranges = std::make_shared<base::BucketRanges>(boundaries.size());
  for (size_t i = 0; i < boundaries.size(); ++i) {
    ranges->set_range(i, boundaries[i]);
  }
  return std::make_unique<base::SampleVector>(std::move(ranges));
}

class UsageLogTest : public testing::Test {
 protected:
  // UsageLog can be neither copied nor moved; returning a temporary works because it is built
  // directly in the caller's variable.
  UsageLog MakeLog(const std::string& client_id = "client") {
    return UsageLog(client_id, 7, LogKind::kOngoing, &client_);
  }

  // Declared first, so mock time is in place before the client is built and outlives it.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  TestMetricsServiceClient client_;
  ProviderFanOut no_providers_;
};

TEST_F(UsageLogTest, ANewLogCarriesItsIdentityAndTheCoreProfile) {
  base::test::ScopedCommandLine command_line;
  UsageLog log = MakeLog("c0ffee");
  const metrics::GlentUserMetricsExtension& proto = log.proto();
  // The identity field holds only a hash of the client id; the plain text is in the system
  // profile.
  EXPECT_EQ(proto.client_id(), HashMetricName("c0ffee"));
  EXPECT_EQ(proto.session_id(), 7);
  EXPECT_EQ(proto.product(), 35);
  const metrics::SystemProfileProto& profile = proto.system_profile();
  EXPECT_EQ(profile.client_id_text(), "c0ffee");
  EXPECT_EQ(profile.build_time(), base::GetBuildTime().ToTimeT());
  EXPECT_EQ(profile.product_version(), client_.version);
  EXPECT_EQ(profile.channel(), metrics::SystemProfileProto::CHANNEL_STABLE);
  EXPECT_EQ(profile.locale_name(), "en-US");
  EXPECT_FALSE(profile.has_flag_36());
  EXPECT_FALSE(profile.has_text_12());
  EXPECT_EQ(profile.hardware().cpu_arch(),
            base::SysInfo::OperatingSystemArchitecture());
  EXPECT_EQ(profile.hardware().app_cpu_arch(), "ARM_64");
  // Whole mebibytes, with the remainder dropped.
  EXPECT_EQ(profile.hardware().ram_mb(),
            base::SysInfo::AmountOfPhysicalMemory() / (1024 * 1024));
  EXPECT_TRUE(profile.hardware().has_hardware_kind());
  EXPECT_EQ(profile.os().name(), base::SysInfo::OperatingSystemName());
  EXPECT_EQ(profile.os().version(), profile.os().kernel_release());
  EXPECT_EQ(profile.switch_hashes_size(), 0);

  // A product code of 0 equals the field's default and is not written.
  client_.product_code = 0;
  EXPECT_FALSE(MakeLog().proto().has_product());
}

TEST_F(UsageLogTest, SwitchHashesInNameOrderEachOnce) {
  // Puts the process command line back when the test ends, so these switches don't reach other
  // tests.
  base::test::ScopedCommandLine command_line;
  base::CommandLine* cl = command_line.GetProcessCommandLine();
  cl->AppendSwitchASCII("b", "1");
  cl->AppendSwitch("a");
  // "b" comes first and twice, with different values: the two hashes expected below show that
  // names are sorted, repeats merged and values ignored.
  cl->AppendSwitchASCII("b", "2");
  UsageLog log = MakeLog();
  ASSERT_EQ(log.proto().system_profile().switch_hashes_size(), 2);
  EXPECT_EQ(log.proto().system_profile().switch_hashes(0), HashToUint32("a"));
  EXPECT_EQ(log.proto().system_profile().switch_hashes(1), HashToUint32("b"));
}

TEST_F(UsageLogTest, HistogramDeltasAgainstGoldenBytes) {
  struct Case {
    const char* what;
    std::vector<int> boundaries;
    std::vector<std::pair<int, int>> adds;  // value, count
    // The expected bytes that follow the name hash.
    const char* after_digest;
  };
  // In the bytes, 10 tags the sum and 1a a bucket, in which 08 is min, 10 max and 20 count. Case
  // one: sum 5, then max 6 alone, because min is max - 1 and a count of 1 is left out. Case two:
  // sum 3 × 1 + 3 = 6; the first bucket omits max 2, which the next bucket's min repeats, and the
  // second, [2, 4), needs both bounds. Case three: min 0 is implied by max 1, leaving max and a
  // count of 2.
  const Case cases[] = {
      {"one sample in [5, 6): only max",
       {0, 1, 5, 6, 100},
       {{5, 1}},
       "10 05 1a 02 10 06"},
      {"adjacent buckets: the first drops max, the second keeps both",
       {0, 1, 2, 4, 100},
       {{1, 3}, {3, 1}},
       "10 06 1a 04 08 01 20 03 1a 04 08 02 10 04"},
      {"samples of 0 only: no sum", {0, 1, 5}, {{0, 2}}, "1a 04 10 01 20 02"},
      {"no buckets: the name hash alone", {0, 1, 5}, {}, ""},
  };
  // 09 is the tag of field 1 as a fixed64, the name hash that opens each event.
  const std::string digest = "09" + Fixed64(HashMetricName("Dock.Histogram"));
  for (const Case& c : cases) {
    std::unique_ptr<base::SampleVector> samples = Samples(c.boundaries);
    for (const auto& [value, count] : c.adds) samples->AddCount(value, count);
    UsageLog log = MakeLog();
    log.AddHistogramDelta("Dock.Histogram", *samples);
    // Holds for the case without buckets too: an empty snapshot still adds an event.
    ASSERT_EQ(log.proto().histogram_event_size(), 1) << c.what;
    EXPECT_EQ(
        base::HexEncode(log.proto().histogram_event(0).SerializeAsString()),
        digest + Golden(c.after_digest))
        << c.what;
  }
}

TEST_F(UsageLogTest, DeltasCountTheirSamples) {
  std::unique_ptr<base::SampleVector> samples = Samples({0, 1, 5, 100});
  samples->AddCount(2, 3);
  samples->AddCount(50, 4);
  UsageLog log = MakeLog();
  log.AddHistogramDelta("a", *samples);
  log.AddHistogramDelta("b", *samples);
  // Samples are counted, not buckets: 3 + 4 = 7 for each of two deltas.
  EXPECT_EQ(log.samples_count(), 14);
}

TEST_F(UsageLogTest, UserActionTimesInWholeSeconds) {
  struct Case {
    int64_t microseconds;
    int64_t seconds;
  };
  // Division truncates toward zero, so -1.5 seconds gives -1, not -2. The extreme values stand for
  // infinite times and pass through undivided.
  const Case cases[] = {
      {1999999, 1},
      {-1500000, -1},
      {std::numeric_limits<int64_t>::max(),
       std::numeric_limits<int64_t>::max()},
      {std::numeric_limits<int64_t>::min(),
       std::numeric_limits<int64_t>::min()},
  };
  // Created before the actions, since it sees only what is recorded after it.
  base::HistogramTester histograms;
  UsageLog log = MakeLog();
  for (const Case& c : cases) {
    log.AddUserAction(
        "Dock.Action",
        base::TimeTicks() + base::TimeDelta::FromMicroseconds(c.microseconds));
  }
  ASSERT_EQ(log.proto().user_action_event_size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(log.proto().user_action_event(i).name_digest(),
              HashMetricName("Dock.Action"));
    EXPECT_EQ(log.proto().user_action_event(i).action_time(), cases[i].seconds)
        << cases[i].microseconds;
  }
  // One true per action.
  histograms.ExpectUniqueSample("KPX.UserActionsCount", 1, 4);
}

TEST_F(UsageLogTest, CapEventsKeepsFiveThousandActions) {
  UsageLog log = MakeLog();
  for (int i = 0; i < kMaxEventsPerLog; ++i) {
    log.AddUserAction("Kept", base::TimeTicks::Now());
  }
  // Number 5,001, the first one past the limit.
  log.AddUserAction("Dropped", base::TimeTicks::Now());
  base::HistogramTester histograms;
  log.CapEvents();
  EXPECT_EQ(log.proto().user_action_event_size(), kMaxEventsPerLog);
  EXPECT_EQ(log.proto().user_action_event(kMaxEventsPerLog - 1).name_digest(),
            HashMetricName("Kept"));
  // The sample is the size before the cut, 5,001, recorded once.
  histograms.ExpectUniqueSample("KPX.TruncatedEvents.UserAction",
                                kMaxEventsPerLog + 1, 1);
  // Each dropped action is reported by the low 31 bits of its name hash, which fit a non-negative
  // int.
  histograms.ExpectUniqueSample(
      "KPX.TruncatedEvents.UserAction.Type",
      static_cast<int>(HashMetricName("Dropped") & 0x7fffffff), 1);

  // Exactly 5,000 is left alone.
  base::HistogramTester untouched;
  log.CapEvents();
  untouched.ExpectTotalCount("KPX.TruncatedEvents.UserAction", 0);
}

TEST_F(UsageLogTest, ARecordedAgainProfileLosesTheClientIdText) {
  UsageLog log = MakeLog();
  // The first call keeps the client id text that the constructor wrote.
  log.RecordProfile(&no_providers_);
  EXPECT_TRUE(log.proto().system_profile().has_client_id_text());
  // A marker that only this test sets: its absence after the second call proves a rebuild rather
  // than a merge.
  log.mutable_proto()->mutable_system_profile()->set_install_date(5);
  log.RecordProfile(&no_providers_);
  EXPECT_FALSE(log.proto().system_profile().has_client_id_text());
  EXPECT_FALSE(log.proto().system_profile().has_install_date());
  EXPECT_EQ(log.proto().system_profile().product_version(), client_.version);
  // This client reports no default-state kind: field 22 stays unset.
  EXPECT_FALSE(log.proto().system_profile().has_enum_22());
}

TEST_F(UsageLogTest, UptimesInWholeSecondsAndZeroLeftOut) {
  UsageLog log = MakeLog();
  // 999,999 microseconds truncate to 0 seconds, which is not written; 2,999,999 give 2.
  log.RecordSessionData(&no_providers_,
                        base::TimeDelta::FromMicroseconds(999999),
                        base::TimeDelta::FromMicroseconds(2999999));
  const metrics::SystemProfileProto::Stability& stability =
      log.proto().system_profile().stability();
  EXPECT_FALSE(stability.has_uptime_since_last_log());
  EXPECT_EQ(stability.process_uptime(), 2);
}

TEST_F(UsageLogTest, SavedProfilesLoadOnlyWhenIntact) {
  TestLocalState local_state(base::BindRepeating(&UsageLog::RegisterPrefs));
  SavedProfileStore store(local_state.get());
  metrics::SystemProfileProto profile;
  profile.set_product_version("1.2.3");
  profile.set_channel(metrics::SystemProfileProto::CHANNEL_BETA);
  // SaveProfile returns the serialised bytes, which must match the profile's own.
  ASSERT_EQ(store.SaveProfile(profile), profile.SerializeAsString());

  std::string version;
  UsageLog log = MakeLog();
  ASSERT_TRUE(log.LoadSavedProfile(local_state.get(), &version));
  EXPECT_EQ(version, "1.2.3");
  // Full equality shows that loading replaces the profile the constructor recorded instead of
  // merging into it.
  EXPECT_EQ(log.proto().system_profile().SerializeAsString(),
            profile.SerializeAsString());

  struct Case {
    const char* what;
    const char* pref;
    std::string value;
  };
  const std::string hash = local_state->GetString(kSavedSystemProfileHashPref);
  std::string lower = hash;
  // The stored hash is compared with its case, so lower-case digits alone make the load fail.
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  const Case cases[] = {
      {"hash in lower case", kSavedSystemProfileHashPref, lower},
      {"bad base64", kSavedSystemProfilePref, "!!!!"},
      {"nothing saved", kSavedSystemProfilePref, ""},
      {"bytes that do not parse", kSavedSystemProfilePref, "AQ=="},
  };
  for (const Case& c : cases) {
    // Restores an intact pair of profile and hash, so each case fails only through the value it
    // changes.
    store.SaveProfile(profile);
    local_state->SetString(c.pref, c.value);
    if (c.value == "AQ==") {
      // A matching hash, so that only the parse fails.
      local_state->SetString(kSavedSystemProfileHashPref,
                             "BF8B4530D8D246DD74AC53A13471BBA17941DFF7");
    }
    UsageLog other = MakeLog();
    EXPECT_FALSE(other.LoadSavedProfile(local_state.get(), &version)) << c.what;
    // version enters the loop as "1.2.3" from the successful load, so a failed load has to clear
    // it.
    EXPECT_EQ(version, "") << c.what;
  }
}

}  // namespace
}  // namespace ondrel
