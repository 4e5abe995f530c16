/*
 * Checks the SystemProperties implementation against a property store kept in a temporary
 * directory. The tables put texts into the store with property_set, call one method of
 * SystemProperties, and compare the result, the stored text and the log lines with what the case
 * expects. Reads are compared as text through the Str overloads, while writes are checked by
 * reading the property back and by watching the inode of its file. Properties outlive a case, so
 * the larger tables delete the store before each case, and log capture begins after the setup
 * writes. The later tests cover the refusal of a track, values read back after being set, the
 * shutdown flag, the factory file and sharing between instances.
 */
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "platform/properties/properties.h"
#include "platform/properties/property_store.h"
#include "service_base/factory_path.h"
#include "service_base/system_properties.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using testing_support::LogLines;

using Stored = std::vector<std::pair<std::string, std::string>>;

// Results of every type as text, so one table holds them all.
std::string Str(const std::string& s) { return s; }
// Without this overload a bool would be promoted to int and print as 1 or 0, not as the words the
// tables expect.
std::string Str(bool b) { return b ? "true" : "false"; }
std::string Str(int64_t n) { return base::NumberToString(n); }
std::string Str(uint64_t n) { return base::NumberToString(n); }
std::string Str(int n) { return base::NumberToString(n); }
std::string Str(uint32_t n) { return base::NumberToString(n); }
// NaN compares unequal even to itself, so it gets a name that the tables can match as text. Other
// values are widened to double before printing: 12.5 is exact in both types and prints as "12.5",
// but 0.1f would print the longer digits of its widened value, so expected floats are best chosen
// exact in binary.
std::string Str(float f) {
  return std::isnan(f) ? "NaN" : base::NumberToString(static_cast<double>(f));
}
// The set is sorted and free of duplicates, so the expected text has one fixed order: " a, b,,a "
// read as busy refs must print as "{a,b}".
std::string Str(const std::set<std::string>& set) {
  return "{" +
         base::JoinString(std::vector<std::string>(set.begin(), set.end()),
                          ",") +
         "}";
}
// A null Time is not the Unix epoch, so it has a text of its own. Other times print as whole
// seconds from the epoch, negative before it: a stored "-5" is expected as "epoch-5s".
std::string Str(base::Time t) {
  if (t.is_null()) return "null";
  return "epoch" +
         base::NumberToString((t - base::Time::UnixEpoch()).InSeconds()) + "s";
}
// Scoped enumerations do not convert to int by themselves, so the numeric overloads would not
// accept them. The tables therefore expect an enumerator's number, such as "0" for a paired
// OobeState, and renumbering an enumeration means changing those rows.
template <typename Enum>
requires std::is_enum_v<Enum> std::string Str(Enum e) {
  return base::NumberToString(static_cast<int>(e));
}

class SystemPropertiesPlatformTest : public ::testing::Test {
 protected:
  // gtest skips the test body when a fatal assertion fails here, so tests may rely on the
  // directory, the override and properties_ being set up.
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // Only the path is formed here; the directory itself is not created. Being a child of the
    // temporary directory, it can be deleted between cases while the parent stays.
    store_dir_ = temp_dir_.GetPath().Append("store");
    // The variable is overridden before the properties object is created, so that neither its
    // creation nor a later call works on a store outside the temporary directory.
    dir_override_.emplace(property_standin::kStoreDirVariable,
                          store_dir_.value());
    properties_ = CreateSystemProperties();
  }

  // Writes straight through property_set, not through the class under test, so a fault in a setter
  // cannot distort the starting state. A failed ASSERT_EQ returns from this helper only; the
  // calling test records the failure and goes on.
  void Store(const Stored& stored) {
    for (const auto& [key, value] : stored) {
      ASSERT_EQ(property_set(key.c_str(), value.c_str()), 0) << key;
    }
  }

  // The property as the store holds it; nullopt when unset.
  std::optional<std::string> Read(const std::string& key) {
    char value[PROPERTY_VALUE_MAX];
    // The default text marks a missing property, which keeps it apart from one that holds an empty
    // text: Writes expects "" after a stored OobeState is cleared, but nullopt where nothing was
    // ever stored. No case may store "<unset>" itself, as it would read as missing.
    property_get(key.c_str(), value, "<unset>");
    if (std::string(value) == "<unset>") return std::nullopt;
    return value;
  }

  // Every write replaces the property's file, so an unchanged inode means
  // that nothing was written.
  ino_t InodeOf(const std::string& key) {
    // The zeroed struct covers a missing file: stat then fails and leaves st_ino at 0. Creating
    // the property turns 0 into a real inode and counts as a write, while a property that stays
    // unset compares 0 with 0 and counts as untouched.
    struct stat info = {};
    stat(store_dir_.Append(key).value().c_str(), &info);
    return info.st_ino;
  }

  // Members are destroyed in reverse order, so properties_ goes first, then the override is
  // lifted, and the directory is removed last, when nothing here refers to it any more.
  base::ScopedTempDir temp_dir_;
  base::FilePath store_dir_;
  // Optional because the override needs the temporary path, which is known only once SetUp runs.
  std::optional<base::ScopedEnvironmentVariableOverride> dir_override_;
  std::unique_ptr<SystemProperties> properties_;
};

// One row of the Reads table: the store is filled from stored, read runs once, and both its text
// and its log output must match.
struct ReadCase {
  const char* what;
  // Properties set before the read; an empty list leaves the store without any, which is how the
  // "unset" rows work.
  Stored stored;
  std::function<std::string(SystemProperties&)> read;
  std::string expected;
  // The complete expected log output in order, so an empty list demands that the read logs
  // nothing.
  std::vector<std::string> log;
};

// Pastes a member call after "p." and lets the return type pick the Str overload. The lambda
// captures nothing, so arguments inside expr must be literals or otherwise usable without capture,
// as in GetServiceState("dockd").
#define READ(expr) [](SystemProperties& p) { return Str(p.expr); }

TEST_F(SystemPropertiesPlatformTest, Reads) {
  // Values above 100 draw a warning but are still returned: 150 gives "150" with a warning, while
  // 100 and -5 pass silently. Text without a number gives 0, and the warning quotes the stored
  // text.
  const std::string kIr = "persist.glent.mock_ir_power";
  // Unset reads as -1 with a warning of its own. For "12x" the leading 12 is kept, and the warning
  // shows that number rather than the stored text.
  const std::string kBanding = "persist.glent.banding_timeout";
  // A missing property counts as active and warns, while a stored text must be exactly "true":
  // "TRUE" reads as false, without a warning.
  const std::string kActive = "persist.glent.banding_active";
  // The result is unsigned, so "-3" gives 0, the same as unset; the two are told apart by their
  // warnings. "7x" keeps its leading 7 and warns.
  const std::string kExpiry = "persist.glent.banding_exp_len";
  // Unlike the banding reads, a partly numeric text is dropped whole: "30s" gives 0, not 30, and
  // the warning quotes the text. Unset gives 0 silently.
  const std::string kPir = "persist.glent.pir_wake_secs";
  // Unset warns here, and a partial number is not returned: "25x" gives 0, although the warning
  // names the 25 that was converted.
  const std::string kDelay = "persist.glent.cam.inject_delay";
  // Unset and zero differ: a missing property reads as one second after the epoch, but a stored
  // "0" or a text without a number reads as a null time. Spaces before the number and characters
  // after it are ignored.
  const std::string kOta = "persist.dock.last_ota_state";
  // The warning quotes the stored text, so for an unset property the expected line ends in the
  // space after the colon. That space must stay.
  const std::string kOpId = "persist.tamsel_operational_id";
  const std::string kActiveEmpty =
      "WARNING: Persistent banding detection active is empty!, the default "
      "setting is active with 1d expiry";
  // Enumeration texts match exactly: "Paired" falls back to 1, as unset does, instead of giving 0.
  // Plain integers keep their leading digits, so "12abc" gives 12, and uint32 values clamp to
  // their range: "-1" gives 0 and "99999999999" gives 4294967295. Floats are strict, and " 1",
  // "1x" and "inf" all give NaN. For the country, the persist property wins over ro.country, so GB
  // is expected where both are set, and the code is logged even when empty.
  const ReadCase kCases[] = {
      // Enumerations and their fallbacks.
      {"oobe unset", {}, READ(GetOobeState()), "1", {}},
      {"oobe paired",
       {{"persist.glent.oobe.state", "paired"}},
       READ(GetOobeState()),
       "0",
       {}},
      {"oobe case",
       {{"persist.glent.oobe.state", "Paired"}},
       READ(GetOobeState()),
       "1",
       {}},
      {"kelvra unset", {}, READ(GetKelvraMode()), "1", {}},
      {"kelvra auto",
       {{"ro.kelvra.mode", "auto"}},
       READ(GetKelvraMode()),
       "0",
       {}},
      {"ac bad",
       {{"persist.glent.mock_ac_state", "bad"}},
       READ(GetMockAcState()),
       "4",
       {}},
      {"ac other",
       {{"persist.glent.mock_ac_state", "good "}},
       READ(GetMockAcState()),
       "0",
       {}},
      {"power check",
       {{"persist.glent.oobe_powercheck", "pass"}},
       READ(GetOobePowerCheck()),
       "1",
       {}},
      {"night",
       {{"persist.glent.mock_night_mode", "off"}},
       READ(GetMockNightMode()),
       "3",
       {}},
      {"ship",
       {{"persist.glent.batt_ship_mode", "enabled"}},
       READ(GetBatteryShipMode()),
       "2",
       {}},
      {"service",
       {{"init.svc.dockd", "restarting"}},
       READ(GetServiceState("dockd")),
       "4",
       {}},
      {"service unset", {}, READ(GetServiceState("dockd")), "0", {}},
      // Equals.
      {"monitor off",
       {{"persist.glent.low_pow_monitor", "0"}},
       READ(IsLowPowerMonitorOff()),
       "true",
       {}},
      {"monitor unset", {}, READ(IsLowPowerMonitorOff()), "false", {}},
      {"update only",
       {{"ro.update_only", "true"}},
       READ(IsUpdateOnly()),
       "false",
       {}},
      {"log persist",
       {{"persist.logd.logpersistd.enable", "true"}},
       READ(IsLogPersistEnabled()),
       "true",
       {}},
      {"battery metrics", {}, READ(IsFirstBatteryMetricsDone()), "false", {}},
      // Plain numeric reads return what converted.
      {"int64 partial",
       {{"persist.config_done_ms", "12abc"}},
       READ(GetConfigDoneMs()),
       "12",
       {}},
      {"int64 none",
       {{"persist.config_done_ms", "abc"}},
       READ(GetConfigDoneMs()),
       "0",
       {}},
      {"int64 plus",
       {{"persist.config_done_ms", "+42"}},
       READ(GetConfigDoneMs()),
       "42",
       {}},
      {"int leading space",
       {{"persist.glent.tamper_mount", " -7"}},
       READ(GetTamperMount()),
       "-7",
       {}},
      {"uint32 minus",
       {{"persist.glent.chime_duration", "-1"}},
       READ(GetChimeDuration()),
       "0",
       {}},
      {"uint32 overflow",
       {{"persist.glent.fdr_count", "99999999999"}},
       READ(GetFdrCount()),
       "4294967295",
       {}},
      {"uint32 unset", {}, READ(GetFdrWatchdog()), "0", {}},
      {"float",
       {{"ro.init.finish.seconds", "12.5"}},
       READ(GetInitFinishSeconds()),
       "12.5",
       {}},
      {"float unset", {}, READ(GetInitFinishSeconds()), "NaN", {}},
      {"float space",
       {{"ro.init.finish.seconds", " 1"}},
       READ(GetInitFinishSeconds()),
       "NaN",
       {}},
      {"float trailing",
       {{"ro.init.finish.seconds", "1x"}},
       READ(GetInitFinishSeconds()),
       "NaN",
       {}},
      {"float infinity",
       {{"ro.init.finish.seconds", "inf"}},
       READ(GetInitFinishSeconds()),
       "NaN",
       {}},
      // Reads with their own rules and warnings.
      {"ir unset", {}, READ(GetMockIrPower()), "-1", {}},
      {"ir 150",
       {{kIr, "150"}},
       READ(GetMockIrPower()),
       "150",
       {"WARNING: Unexepected value of ir power in percent : 150"}},
      {"ir 100", {{kIr, "100"}}, READ(GetMockIrPower()), "100", {}},
      {"ir -5", {{kIr, "-5"}}, READ(GetMockIrPower()), "-5", {}},
      {"ir abc",
       {{kIr, "abc"}},
       READ(GetMockIrPower()),
       "0",
       {"WARNING: Unexepected value of ir power in percent : abc"}},
      {"banding unset",
       {},
       READ(GetBandingTimeout()),
       "-1",
       {"WARNING: Persistent banding reset time is empty!"}},
      {"banding 12x",
       {{kBanding, "12x"}},
       READ(GetBandingTimeout()),
       "12",
       {"WARNING: Unexepected value of banding reset time: 12"}},
      {"banding 300",
       {{kBanding, "300"}},
       READ(GetBandingTimeout()),
       "300",
       {}},
      {"active unset", {}, READ(IsBandingActive()), "true", {kActiveEmpty}},
      {"active false",
       {{kActive, "false"}},
       READ(IsBandingActive()),
       "false",
       {}},
      {"active TRUE",
       {{kActive, "TRUE"}},
       READ(IsBandingActive()),
       "false",
       {}},
      {"active true", {{kActive, "true"}}, READ(IsBandingActive()), "true", {}},
      {"expiry unset",
       {},
       READ(GetBandingExpiryLength()),
       "0",
       {"WARNING: Persistent banding reset expiry len is empty!"}},
      {"expiry 7x",
       {{kExpiry, "7x"}},
       READ(GetBandingExpiryLength()),
       "7",
       {"WARNING: Unexepected value of banding reset expiry len: 7"}},
      {"expiry -3",
       {{kExpiry, "-3"}},
       READ(GetBandingExpiryLength()),
       "0",
       {"WARNING: Unexepected value of banding reset expiry len: 0"}},
      {"pir 30", {{kPir, "30"}}, READ(GetPirWakeSeconds()), "30", {}},
      {"pir unset", {}, READ(GetPirWakeSeconds()), "0", {}},
      {"pir 30s",
       {{kPir, "30s"}},
       READ(GetPirWakeSeconds()),
       "0",
       {"WARNING: Unexepected value of PIR wake busy ref duration: 30s"}},
      {"delay unset",
       {},
       READ(GetCameraInjectDelayMs()),
       "0",
       {"WARNING: Unexepected value of video injection feed delay ms: 0"}},
      {"delay 250",
       {{kDelay, "250"}},
       READ(GetCameraInjectDelayMs()),
       "250",
       {}},
      {"delay 25x",
       {{kDelay, "25x"}},
       READ(GetCameraInjectDelayMs()),
       "0",
       {"WARNING: Unexepected value of video injection feed delay ms: 25"}},
      {"op id", {{kOpId, "123"}}, READ(GetTamselOperationalId()), "123", {}},
      {"op id 12z",
       {{kOpId, "12z"}},
       READ(GetTamselOperationalId()),
       "12",
       {"WARNING: Unexepected value of tamsel ephemeral id : 12z"}},
      {"op id unset",
       {},
       READ(GetTamselOperationalId()),
       "0",
       {"WARNING: Unexepected value of tamsel ephemeral id : "}},
      {"busy refs",
       {{"persist.glent.ignore_busy_refs", " a, b,,a "}},
       READ(GetIgnoredBusyRefs()),
       "{a,b}",
       {}},
      {"ota unset", {}, READ(GetLastOtaTime()), "epoch1s", {}},
      {"ota 0", {{kOta, "0"}}, READ(GetLastOtaTime()), "null", {}},
      {"ota leading",
       {{kOta, " 1700000000xyz"}},
       READ(GetLastOtaTime()),
       "epoch1700000000s",
       {}},
      {"ota negative", {{kOta, "-5"}}, READ(GetLastOtaTime()), "epoch-5s", {}},
      {"ota text", {{kOta, "abc"}}, READ(GetLastOtaTime()), "null", {}},
      {"country none",
       {},
       READ(GetCountryCode()),
       "",
       {"INFO: country code: "}},
      {"country ro",
       {{"ro.country", "CA"}},
       READ(GetCountryCode()),
       "CA",
       {"INFO: country code: CA"}},
      {"country both",
       {{"ro.country", "CA"}, {"persist.service.vemtal.country", "GB"}},
       READ(GetCountryCode()),
       "GB",
       {"INFO: country code: GB"}},
      // Texts come back unchanged.
      {"width",
       {{"ro.camera_sensor.width", " 1920 "}},
       READ(GetCameraSensorWidth()),
       " 1920 ",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Keeps one case's properties from leaking into the next. Deleting a path that does not exist
    // also succeeds, which the first case needs, as SetUp leaves the directory uncreated.
    ASSERT_TRUE(base::DeletePathRecursively(store_dir_));
    Store(c.stored);
    // Capture starts after Store, so the lines compared below come from the read alone.
    base::test::ScopedLogCapture log;
    // One properties_ object serves the whole table, so a value remembered from an earlier case
    // would show up here: "ir 100" directly follows "ir 150" on the same property.
    EXPECT_EQ(c.read(*properties_), c.expected);
    EXPECT_EQ(LogLines(log), c.log);
  }
}

// One row of the Writes table. Value and write are checked separately, because storing the same
// text again leaves the value as it was.
struct WriteCase {
  const char* what;
  Stored stored;
  std::function<void(SystemProperties&)> write;
  // The property that is inspected after the write; it need not appear in stored.
  std::string key;
  std::optional<std::string> expected;  // nullopt: left unset.
  // SetVirtualTrack("beta") over "beta" must leave the file alone, whereas SetClientId("x") over
  // "x" must replace it.
  bool writes;  // False: the property's file must stay untouched.
  std::vector<std::string> log;
};

TEST_F(SystemPropertiesPlatformTest, Writes) {
  const std::string kTrack = "persist.glent.virtual.track";
  const std::string kOobe = "persist.glent.oobe.state";
  const std::string kUpload = "persist.iot.log_upload";
  const std::string kShip = "persist.glent.batt_ship_mode";
  const std::string kSource = "glent.power.power_source";
  const std::string kOta = "persist.dock.last_ota_state";
  const std::string e_acute = "\xC3\xA9";   // 2 bytes
  const std::string euro = "\xE2\x82\xAC";  // 3 bytes
  // Lengths around the limit of 91 bytes. With a90, a two-byte character makes 92 bytes and the
  // cut would split it, so only the 90 letters remain. With a89, the same character ends exactly
  // at byte 91 and stays, and just the "z" after it is lost. A three-byte character after a89 also
  // makes 92 and is dropped whole.
  const std::string a89(89, 'a'), a90(90, 'a'), a91(91, 'a');
  const base::Time epoch = base::Time::UnixEpoch();
  // An OobeState outside the enumeration maps to an empty text: over "paired" that is a change and
  // gets written, but with nothing stored no property is created. KelvraMode 7, in contrast, is
  // stored as "disabled".
  const WriteCase kCases[] = {
      // Changed-only writes.
      {"track same",
       {{kTrack, "beta"}},
       [](SystemProperties& p) { p.SetVirtualTrack("beta"); },
       kTrack,
       "beta",
       false,
       {}},
      {"track new",
       {{kTrack, "beta"}},
       [](SystemProperties& p) { p.SetVirtualTrack("stable"); },
       kTrack,
       "stable",
       true,
       {}},
      {"oobe same",
       {{kOobe, "paired"}},
       [](SystemProperties& p) { p.SetOobeState(OobeState::kPaired); },
       kOobe,
       "paired",
       false,
       {}},
      {"oobe new",
       {{kOobe, "unpaired"}},
       [](SystemProperties& p) { p.SetOobeState(OobeState::kPaired); },
       kOobe,
       "paired",
       true,
       {}},
      {"oobe outside clears",
       {{kOobe, "paired"}},
       [](SystemProperties& p) { p.SetOobeState(static_cast<OobeState>(5)); },
       kOobe,
       "",
       true,
       {}},
      {"oobe outside unset",
       {},
       [](SystemProperties& p) { p.SetOobeState(static_cast<OobeState>(5)); },
       kOobe,
       std::nullopt,
       false,
       {}},
      {"upload same",
       {{kUpload, "true"}},
       [](SystemProperties& p) { p.SetLogUpload(true); },
       kUpload,
       "true",
       false,
       {}},
      {"upload new",
       {},
       [](SystemProperties& p) { p.SetLogUpload(false); },
       kUpload,
       "false",
       true,
       {}},
      // Plain writes, numbers outside the enumerations included.
      {"kelvra outside",
       {},
       [](SystemProperties& p) { p.SetKelvraMode(static_cast<KelvraMode>(7)); },
       "ro.kelvra.mode",
       "disabled",
       true,
       {}},
      {"ac outside",
       {},
       [](SystemProperties& p) {
         // A number without a text of its own is stored as "unset" rather than refused, and
         // nothing is logged.
         p.SetAcPowerState(static_cast<AcPowerState>(9));
       },
       "glent.power.ac_power_state",
       "unset",
       true,
       {}},
      {"power check outside",
       {},
       [](SystemProperties& p) {
         // A negative number takes the same fallback, so a mapping from number to text must guard
         // both ends of the range.
         p.SetOobePowerCheck(static_cast<OobePowerCheck>(-1));
       },
       "persist.glent.oobe_powercheck",
       "unset",
       true,
       {}},
      {"plain same value still writes",
       {{"persist.glent.client_id", "x"}},
       [](SystemProperties& p) { p.SetClientId("x"); },
       "persist.glent.client_id",
       "x",
       true,
       {}},
      {"int64",
       {},
       [](SystemProperties& p) { p.SetConfigDoneMs(-42); },
       "persist.config_done_ms",
       "-42",
       true,
       {}},
      {"uint64 max",
       {},
       [](SystemProperties& p) { p.SetBandingExpiryLength(UINT64_MAX); },
       "persist.glent.banding_exp_len",
       "18446744073709551615",
       true,
       {}},
      {"battery level",
       {},
       [](SystemProperties& p) { p.SetBatteryLevel(-1); },
       "glent.power.battery_level",
       "-1",
       true,
       {}},
      {"bool",
       {},
       [](SystemProperties& p) { p.SetAnomalyDetectorEnabled(false); },
       "persist.iot.anomaly_detector",
       "false",
       true,
       {}},
      {"shutdown",
       {},
       [](SystemProperties& p) { p.SetShutdownInitiated(true); },
       "glent.shutdown_initiated",
       "reboot",
       true,
       {}},
      {"battery metrics",
       {},
       [](SystemProperties& p) { p.SetFirstBatteryMetricsDone(); },
       "persist.glent.1st_bat_metrics",
       "true",
       true,
       {}},
      // Battery ship mode.
      {"ship 3",
       {},
       [](SystemProperties& p) {
         // One past kEnabled, which reads back as 2. The mode is refused: the warning gives the
         // number, and the property is not even created.
         p.SetBatteryShipMode(static_cast<BatteryShipMode>(3));
       },
       kShip,
       std::nullopt,
       false,
       {"WARNING: Assign undefined mode 3 to battery shipping mode"}},
      {"ship -1",
       {{kShip, "enabled"}},
       [](SystemProperties& p) {
         // "enabled" is stored beforehand to show that a refused mode keeps the old value. The
         // number must be logged as signed, as -1.
         p.SetBatteryShipMode(static_cast<BatteryShipMode>(-1));
       },
       kShip,
       "enabled",
       false,
       {"WARNING: Assign undefined mode -1 to battery shipping mode"}},
      {"ship 0",
       {},
       [](SystemProperties& p) {
         // Warns like the undefined modes but is still written, and the warning gives the mode's
         // text instead of its number.
         p.SetBatteryShipMode(BatteryShipMode::kUnspecified);
       },
       kShip,
       "unspecified",
       true,
       {"WARNING: Assign |mode unspecified| to battery shipping mode"}},
      {"ship 2",
       {},
       [](SystemProperties& p) {
         p.SetBatteryShipMode(BatteryShipMode::kEnabled);
       },
       kShip,
       "enabled",
       true,
       {}},
      // Truncating writes fit the service's limits at whole characters.
      {"fits",
       {},
       [&](SystemProperties& p) { p.SetPowerSource(a91); },
       kSource,
       a91,
       true,
       {}},
      {"too long",
       {},
       [&](SystemProperties& p) { p.SetPowerSource(a91 + "bcd"); },
       kSource,
       a91,
       true,
       {}},
      {"two-byte at the cut",
       {},
       [&](SystemProperties& p) { p.SetPowerSource(a90 + e_acute); },
       kSource,
       a90,
       true,
       {}},
      {"two-byte within",
       {},
       [&](SystemProperties& p) { p.SetPowerSource(a89 + e_acute + "z"); },
       kSource,
       a89 + e_acute,
       true,
       {}},
      {"three-byte at the cut",
       {},
       [&](SystemProperties& p) { p.SetThrottleReason(a89 + euro); },
       "glent.power.throttle_reason",
       a89,
       true,
       {}},
      // The OTA time in whole seconds, truncated toward zero.
      {"ota null",
       {},
       [](SystemProperties& p) { p.SetLastOtaTime(base::Time()); },
       kOta,
       "0",
       true,
       {}},
      {"ota after",
       {},
       [&](SystemProperties& p) {
         // 1.9 seconds must be stored as 1; rounding to the nearest second would give 2.
         p.SetLastOtaTime(epoch + base::Milliseconds(1900));
       },
       kOta,
       "1",
       true,
       {}},
      {"ota before",
       {},
       [&](SystemProperties& p) {
         // -1.5 seconds must be stored as -1; rounding down would give -2.
         p.SetLastOtaTime(epoch - base::Milliseconds(1500));
       },
       kOta,
       "-1",
       true,
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(base::DeletePathRecursively(store_dir_));
    Store(c.stored);
    // Taken after Store, whose own writes replace files, and before the call under test, so a
    // difference can only come from that call.
    const ino_t before = InodeOf(c.key);
    base::test::ScopedLogCapture log;
    c.write(*properties_);
    // Reads through property_get instead of a getter, so a setter and getter that share a mistake
    // cannot hide it.
    EXPECT_EQ(Read(c.key), c.expected);
    EXPECT_EQ(InodeOf(c.key) != before, c.writes);
    EXPECT_EQ(LogLines(log), c.log);
  }
}

// A track the property cannot hold is refused whole, and the caller is
// told: the old track stays.
TEST_F(SystemPropertiesPlatformTest, SetVirtualTrackTellsWhetherItIsStored) {
  const std::string kTrack = "persist.glent.virtual.track";
  const struct {
    const char* what;
    // A std::string with an explicit length can carry the NUL in the last row; built from the bare
    // literal it would end after "be".
    std::string track;
    // Serves both as the expected return value and as the choice between the new track and "beta"
    // below. An unchanged track counts as stored although nothing needs writing.
    bool stored;
  } kCases[] = {
      {"unchanged", "beta", true},
      {"new", "stable", true},
      {"longest", std::string(91, 't'), true},
      {"one byte too long", std::string(92, 't'), false},
      {"NUL inside", std::string("be\0ta", 5), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Resets the track that the previous case may have changed, so the store need not be deleted
    // here.
    Store({{kTrack, "beta"}});
    EXPECT_EQ(properties_->SetVirtualTrack(c.track), c.stored);
    // 91 bytes are accepted and 92 are refused, with "beta" left in place; SetPowerSource, by
    // contrast, cuts a long text to fit.
    EXPECT_EQ(Read(kTrack), c.stored ? c.track : "beta");
  }
}

TEST_F(SystemPropertiesPlatformTest, WrittenEnumerationsReadBack) {
  properties_->SetAcPowerState(static_cast<AcPowerState>(9));
  EXPECT_EQ(properties_->GetMockAcState(), AcPowerState::kUnset);
  properties_->SetOobePowerCheck(static_cast<OobePowerCheck>(4));
  EXPECT_EQ(properties_->GetOobePowerCheck(), OobePowerCheck::kUnspecified);
  properties_->SetKelvraMode(KelvraMode::kEnabled);
  EXPECT_EQ(properties_->GetKelvraMode(), KelvraMode::kEnabled);
  // A null time is stored as "0" and must read back as null. An unset property would read as one
  // second after the epoch, so this also shows that the write took place.
  properties_->SetLastOtaTime(base::Time());
  EXPECT_TRUE(properties_->GetLastOtaTime().is_null());
}

// The result tells whether a shutdown was recorded, and the out-parameter tells which kind. The
// texts match exactly, so "REBOOT" counts as no shutdown.
TEST_F(SystemPropertiesPlatformTest, ShutdownInitiated) {
  const struct {
    std::optional<std::string> stored;
    bool result;
    bool reboot;  // Starts as true.
  } kCases[] = {
      {"reboot", true, true},
      {"no_reboot", true, false},
      {std::nullopt, false, true},
      {"REBOOT", false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored.value_or("<unset>"));
    ASSERT_TRUE(base::DeletePathRecursively(store_dir_));
    // A row with nullopt stores nothing, leaving the property missing rather than empty.
    if (c.stored) Store({{"glent.shutdown_initiated", *c.stored}});
    // Starting from true makes the "no_reboot" row meaningful: it is the one that expects the call
    // to turn the flag to false.
    bool reboot = true;
    EXPECT_EQ(properties_->GetShutdownInitiated(&reboot), c.result);
    EXPECT_EQ(reboot, c.reboot);
  }
}

TEST_F(SystemPropertiesPlatformTest, TamselDeviceIdIsTheWholeFactoryFile) {
  const base::FilePath factory = temp_dir_.GetPath().Append("factory");
  ASSERT_TRUE(base::CreateDirectory(factory));
  // Points the factory path at an empty directory, so the first read below finds no file.
  ASSERT_TRUE(base::PathService::Override(DIR_FACTORY, factory));
  {
    // Each read has its own scope and capture, so the error from the missing file cannot show up
    // in the check of the second read.
    base::test::ScopedLogCapture log;
    EXPECT_EQ(properties_->GetTamselDeviceId(), "");
    EXPECT_EQ(LogLines(log), std::vector<std::string>{
                                 "ERROR: Failed to read tamsel device id."});
  }
  // The leading space and the final newline are there to show that the content comes back
  // untrimmed.
  ASSERT_TRUE(base::WriteFile(factory.Append("tamsel_device_id"), " id-1\n"));
  {
    base::test::ScopedLogCapture log;
    EXPECT_EQ(properties_->GetTamselDeviceId(), " id-1\n");
    EXPECT_TRUE(LogLines(log).empty());
  }
  // Path overrides belong to the whole process, while the directory goes away with the fixture, so
  // later tests must not inherit this one.
  base::PathService::RemoveOverrideForTests(DIR_FACTORY);
}

// Does without the fixture, because it needs two separate instances and not the shared
// properties_.
TEST(SystemPropertiesTest, InstancesShareTheProperties) {
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  // Declared after temp_dir, so the override is lifted before the directory is deleted.
  base::ScopedEnvironmentVariableOverride dir_override(
      property_standin::kStoreDirVariable, temp_dir.GetPath().value());
  // This temporary instance is destroyed at the end of the statement, so the next one can find
  // "abc" only if the value lives outside the object.
  CreateSystemProperties()->SetClientId("abc");
  EXPECT_EQ(CreateSystemProperties()->GetClientId(), "abc");
}

}  // namespace
}  // namespace ondrel
