// SystemPropertiesPlatform: the typed view over GetSystemProperty and
// SetSystemProperty.
//
// The log texts (spelling included) are the ones that log readers and
// tools on the device look for.

#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
#include <string_view>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/threading/scoped_blocking_call.h"
#include "platform/properties/properties.h"
#include "service_base/factory_path.h"
#include "service_base/system_properties.h"
#include "service_base/system_property.h"

namespace ondrel {
namespace {

// A file name that GetFactoryFilePath turns into a path, not a property key.
constexpr char kTamselDeviceIdFile[] = "tamsel_device_id";

// Text forms of the enumerations, in table order.
constexpr std::string_view kAcPowerStateTexts[] = {"unset", "unspecified",
                                                   "detecting", "good", "bad"};
// The position in a table is the enumerator's number: "pass" is entry 1 and kPass is 1. Moving an
// entry changes the meaning of texts already stored on devices.
constexpr std::string_view kOobePowerCheckTexts[] = {"unspecified", "pass"};
constexpr std::string_view kOobeStateTexts[] = {"paired", "unpaired"};
constexpr std::string_view kKelvraModeTexts[] = {"auto", "disabled", "enabled"};
constexpr std::string_view kBatteryShipModeTexts[] = {"unspecified", "disabled",
                                                      "enabled"};
constexpr std::string_view kNightModeTexts[] = {"unspecified", "auto", "on",
                                                "off"};
// These are the words init writes for a service; an entry that differs from init's spelling would
// not be matched.
constexpr std::string_view kServiceStateTexts[] = {
    "unspecified", "running", "stopping", "stopped", "restarting"};

// Finds the stored text in the table and turns its position into the enumerator: "good" in the AC
// table is entry 3, so kGood. The match is exact, so "Good" or "good " gives the fallback, as does
// a missing property.
template <typename Enum>
Enum ReadEnum(const std::string& key, std::span<const std::string_view> texts,
              Enum fallback) {
  // Read once, so that the whole search compares against one text even if the property changes
  // meanwhile.
  const std::string text = GetSystemProperty(key);
  for (size_t i = 0; i < texts.size(); ++i) {
    if (text == texts[i]) return static_cast<Enum>(i);
  }
  return fallback;
}

// The text of |value|, or |outside| for a number that has none.
template <typename Enum>
std::string_view EnumText(Enum value, std::span<const std::string_view> texts,
                          std::string_view outside) {
  // An enum variable can hold a number without an enumerator. The signed 64-bit form lets one
  // check catch both ends before the number is used as an index: with two texts, -1 and 2 are both
  // outside.
  const auto number = static_cast<int64_t>(value);
  if (number < 0 || number >= static_cast<int64_t>(texts.size())) {
    return outside;
  }
  return texts[static_cast<size_t>(number)];
}

// A flag test by exact text: a missing or differently spelled property is false, so the chosen
// literal also decides the default.
bool Equals(const std::string& key, std::string_view literal) {
  return GetSystemProperty(key) == literal;
}

// The getters that compare with "true" depend on this exact spelling.
const char* BoolText(bool value) { return value ? "true" : "false"; }

// The converted number whether or not the whole text converted.
template <typename T>
T ReadNumber(const std::string& text, bool* ok = nullptr) {
  // The base conversions store what they could read even when they fail: "12abc" gives 12, an
  // empty text gives 0, and a number too large for the type gives the type's maximum. Callers that
  // must reject such texts have to look at |ok|.
  T value = 0;
  bool converted;
  if constexpr (std::is_same_v<T, int>) {
    converted = base::StringToInt(text, &value);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    converted = base::StringToUint(text, &value);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    converted = base::StringToInt64(text, &value);
  } else {
    // Stops any other type at compile time instead of letting it fall through to the unsigned
    // 64-bit conversion.
    static_assert(std::is_same_v<T, uint64_t>);
    converted = base::StringToUint64(text, &value);
  }
  if (ok) *ok = converted;
  return value;
}

// Hands the value over at full length and drops the result, so a caller does not learn of a
// refused write. Use ChangedOnlyWrite where the outcome matters.
void PlainWrite(const std::string& key, std::string_view value) {
  SetSystemProperty(key, std::string(value));
}

// True when |key| holds |value| afterwards.
bool ChangedOnlyWrite(const std::string& key, std::string_view value,
                      const std::string& current) {
  // An equal value returns true without touching the property service, which spares a needless
  // write of a persistent property. Otherwise a return of 0 from the write means it was taken.
  return current == value || SetSystemProperty(key, std::string(value)) == 0;
}

// Cuts the key and the value to what the property service accepts, the
// terminating NUL included, without splitting a UTF-8 character.
void SetTruncatedSystemProperty(const std::string& key,
                                std::string_view value) {
  std::string short_key;
  std::string short_value;
  // One byte is kept back for the NUL. The getters pass the full key, so a new key should fit
  // within the limit; a shortened one would name a different property.
  base::TruncateUTF8ToByteSize(key, PROPERTY_KEY_MAX - 1, &short_key);
  base::TruncateUTF8ToByteSize(std::string(value), PROPERTY_VALUE_MAX - 1,
                               &short_value);
  SetSystemProperty(short_key, short_value);
}

}  // namespace

// Keeps no state: each operation pairs its key with a helper. Setters differ in the helper they
// use: PlainWrite passes the value on whole, SetTruncatedSystemProperty shortens it to fit, and
// ChangedOnlyWrite skips an equal value. A setter and its getter must agree on key and text form,
// since nothing else ties them together.
class SystemPropertiesPlatform : public SystemProperties {
 public:
  SystemPropertiesPlatform() = default;
  ~SystemPropertiesPlatform() override = default;

  void UseInMemoryProperties() override { UseInMemorySystemProperties(); }

  float GetInitFinishSeconds() override {
    double seconds = 0;
    if (!base::StringToDouble(GetSystemProperty("ro.init.finish.seconds"),
                              &seconds)) {
      // NaN keeps a missing or malformed time apart from a real 0. What was converted before the
      // failure is dropped.
      return std::numeric_limits<float>::quiet_NaN();
    }
    return static_cast<float>(seconds);
  }

  bool SetVirtualTrack(const std::string& track) override {
    // Uses the writer that does not shorten, because a cut track would name another track. If the
    // property already holds |track|, the result is true with no write.
    return ChangedOnlyWrite("persist.glent.virtual.track", track,
                            GetVirtualTrack());
  }
  std::string GetVirtualTrack() override {
    return GetSystemProperty("persist.glent.virtual.track");
  }

  // Does nothing, but the interface's pure virtual needs a body for the class to be created.
  void EmptyOperationA() override {}

  std::string GetReleaseTrack() override {
    return GetSystemProperty("ro.product.release.track");
  }
  std::string GetHardware() override {
    return GetSystemProperty("ro.hardware");
  }
  std::string GetColor() override { return GetSystemProperty("persist.color"); }

  std::string GetTamselDeviceId() override {
    // Marks the file read for the thread pool, which can then make up for a blocked worker, and
    // asserts in debug builds that this thread may block.
    base::ScopedBlockingCall blocking(FROM_HERE, base::BlockingType::MAY_BLOCK);
    std::string id;
    if (!base::ReadFileToString(GetFactoryFilePath(kTamselDeviceIdFile), &id)) {
      LOG(ERROR) << "Failed to read tamsel device id.";
    }
    // The text is returned as read, without trimming, so a line break at the end of the file
    // becomes part of the id.
    return id;
  }

  bool IsLowPowerMonitorOff() override {
    // The property switches the monitor off with "0"; with no property the answer is false.
    return Equals("persist.glent.low_pow_monitor", "0");
  }

  std::set<std::string> GetIgnoredBusyRefs() override {
    // Spaces around names and empty pieces are dropped, and the set removes repeats: "a, b,,a"
    // gives {"a", "b"}.
    std::vector<std::string> pieces = base::SplitString(
        GetSystemProperty("persist.glent.ignore_busy_refs"), ",",
        base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
    return std::set<std::string>(pieces.begin(), pieces.end());
  }

  std::string GetMockPowerMode() override {
    return GetSystemProperty("persist.glent.mock_power_mode");
  }
  AcPowerState GetMockAcState() override {
    // kUnset stands for the stored text "unset" and for a missing or unknown one alike.
    return ReadEnum("persist.glent.mock_ac_state", kAcPowerStateTexts,
                    AcPowerState::kUnset);
  }
  OobePowerCheck GetOobePowerCheck() override {
    return ReadEnum("persist.glent.oobe_powercheck", kOobePowerCheckTexts,
                    OobePowerCheck::kUnspecified);
  }
  void SetOobePowerCheck(OobePowerCheck check) override {
    // A number outside the table is written as "unset". That word is not in this table, so
    // GetOobePowerCheck reads it back as kUnspecified.
    PlainWrite("persist.glent.oobe_powercheck",
               EnumText(check, kOobePowerCheckTexts, "unset"));
  }

  std::string GetCameraSensorWidth() override {
    return GetSystemProperty("ro.camera_sensor.width");
  }
  std::string GetCameraSensorHeight() override {
    return GetSystemProperty("ro.camera_sensor.height");
  }
  bool IsUpdateOnly() override { return Equals("ro.update_only", "1"); }

  void EmptyOperationB() override {}

  void SetConfigDoneMs(int64_t ms) override {
    PlainWrite("persist.config_done_ms", base::NumberToString(ms));
  }
  int64_t GetConfigDoneMs() override {
    // Conversion failures are not reported: a missing property gives 0 and "1500ms" gives 1500,
    // both without a log line.
    return ReadNumber<int64_t>(GetSystemProperty("persist.config_done_ms"));
  }
  bool IsTamperDisabled() override {
    return Equals("persist.qardo.disable_tamper", "1");
  }
  void SetTamperMount(int mount) override {
    PlainWrite("persist.glent.tamper_mount", base::NumberToString(mount));
  }
  int GetTamperMount() override {
    // Same silent conversion as above, limited to int: "99999999999" reads as 2147483647.
    return ReadNumber<int>(GetSystemProperty("persist.glent.tamper_mount"));
  }
  void SetTamperArmState(int state) override {
    PlainWrite("persist.glent.tamper_arm_state", base::NumberToString(state));
  }
  int GetTamperArmState() override {
    return ReadNumber<int>(GetSystemProperty("persist.glent.tamper_arm_state"));
  }

  void SetOobeState(OobeState state) override {
    // Compares stored text, not the enumerator. On a device without the property GetOobeState
    // already answers kUnpaired, yet setting kUnpaired still writes "unpaired" once; later calls
    // with that state write nothing.
    ChangedOnlyWrite("persist.glent.oobe.state",
                     EnumText(state, kOobeStateTexts, ""),
                     GetSystemProperty("persist.glent.oobe.state"));
  }
  OobeState GetOobeState() override {
    // A device without the property counts as unpaired.
    return ReadEnum("persist.glent.oobe.state", kOobeStateTexts,
                    OobeState::kUnpaired);
  }

  std::string GetClientId() override {
    return GetSystemProperty("persist.glent.client_id");
  }
  void SetClientId(const std::string& client_id) override {
    PlainWrite("persist.glent.client_id", client_id);
  }
  std::string GetNightlyRebootTime() override {
    return GetSystemProperty("persist.iot.nightly_reboot.time");
  }
  void SetNightlyRebootTime(const std::string& time) override {
    PlainWrite("persist.iot.nightly_reboot.time", time);
  }
  void SetLogUpload(bool enabled) override {
    // Repeated calls with the same setting cost a read but no write.
    ChangedOnlyWrite("persist.iot.log_upload", BoolText(enabled),
                     GetSystemProperty("persist.iot.log_upload"));
  }

  KelvraMode GetKelvraMode() override {
    // The fallback is kDisabled, although kAuto is the zero value, so a missing property does not
    // select automatic mode.
    return ReadEnum("ro.kelvra.mode", kKelvraModeTexts, KelvraMode::kDisabled);
  }
  void SetKelvraMode(KelvraMode mode) override {
    // A number outside the table is stored as "disabled", which matches the getter's fallback.
    PlainWrite("ro.kelvra.mode", EnumText(mode, kKelvraModeTexts, "disabled"));
  }

  uint64_t GetTamselOperationalId() override {
    const std::string text = GetSystemProperty("persist.tamsel_operational_id");
    bool ok;
    uint64_t id = ReadNumber<uint64_t>(text, &ok);
    if (!ok) {
      // The warning does not stop the call: "42x" is logged and still returns 42, and an empty
      // text is logged and returns 0. The result alone does not show that the text was malformed.
      LOG(WARNING) << "Unexepected value of tamsel ephemeral id : " << text;
    }
    return id;
  }

  bool IsAccDisabled() override {
    return Equals("persist.glent.disable_acc", "1");
  }
  void SetBatteryLevel(int level) override {
    // The level is written as given, with no check of its range.
    SetTruncatedSystemProperty("glent.power.battery_level",
                               base::NumberToString(level));
  }
  void SetPowerSource(const std::string& source) override {
    SetTruncatedSystemProperty("glent.power.power_source", source);
  }
  void SetThrottleMode(const std::string& mode) override {
    SetTruncatedSystemProperty("glent.power.throttle_mode", mode);
  }
  void SetThrottleReason(const std::string& reason) override {
    SetTruncatedSystemProperty("glent.power.throttle_reason", reason);
  }
  void SetAcPowerState(AcPowerState state) override {
    // A number outside the table becomes "unset", the same text as kUnset.
    PlainWrite("glent.power.ac_power_state",
               EnumText(state, kAcPowerStateTexts, "unset"));
  }
  void SetFaultClearBlock(const std::string& block) override {
    // A block longer than the limit is stored shortened, so GetFaultClearBlock may return less
    // than was set.
    SetTruncatedSystemProperty("persist.glent.faultclearblock", block);
  }
  std::string GetFaultClearBlock() override {
    return GetSystemProperty("persist.glent.faultclearblock");
  }

  BatteryShipMode GetBatteryShipMode() override {
    // Both a stored "unspecified" and a missing or unknown text give kUnspecified.
    return ReadEnum("persist.glent.batt_ship_mode", kBatteryShipModeTexts,
                    BatteryShipMode::kUnspecified);
  }
  void SetBatteryShipMode(BatteryShipMode mode) override {
    const auto number = static_cast<int32_t>(mode);
    // Refuses numbers without an enumerator before anything is written, so the old mode stays. The
    // bound 2 is kEnabled and must grow together with the enum and its table.
    if (number < 0 || number > 2) {
      LOG(WARNING) << "Assign undefined mode " << number
                   << " to battery shipping mode";
      return;
    }
    // Unlike a number out of range, this mode is logged and then still written, as "unspecified".
    if (mode == BatteryShipMode::kUnspecified) {
      LOG(WARNING) << "Assign |mode unspecified| to battery shipping mode";
    }
    SetTruncatedSystemProperty("persist.glent.batt_ship_mode",
                               EnumText(mode, kBatteryShipModeTexts, ""));
  }

  void SetRecordingToggleMode(const std::string& mode) override {
    SetTruncatedSystemProperty("glent.recording_toggle_mode", mode);
  }
  void SetRecordingToggleReason(const std::string& reason) override {
    SetTruncatedSystemProperty("glent.recording_toggle_reason", reason);
  }
  void SetTamperState(const std::string& state) override {
    SetTruncatedSystemProperty("glent.tamper.state", state);
  }
  void SetShutdownInitiated(bool reboot) override {
    // Two words instead of a flag, so that a missing property can mean that no shutdown was
    // recorded. GetShutdownInitiated looks for exactly these words.
    SetTruncatedSystemProperty("glent.shutdown_initiated",
                               reboot ? "reboot" : "no_reboot");
  }
  bool GetShutdownInitiated(bool* reboot) override {
    const std::string text = GetSystemProperty("glent.shutdown_initiated");
    if (text == "reboot") {
      *reboot = true;
      return true;
    }
    if (text == "no_reboot") {
      *reboot = false;
      return true;
    }
    // Callers must check the result before using |*reboot|, which has not been set here.
    return false;
  }

  void SetDcsWifiTest(const std::string& value) override {
    PlainWrite("persist.glent.dcs.wifi_test", value);
  }
  void SetDcsVdsmTest(const std::string& value) override {
    PlainWrite("persist.glent.dcs.vdsm_test", value);
  }
  std::string GetDcsWifiTest() override {
    return GetSystemProperty("persist.glent.dcs.wifi_test");
  }
  std::string GetDcsVdsmTest() override {
    return GetSystemProperty("persist.glent.dcs.vdsm_test");
  }
  NightMode GetMockNightMode() override {
    // kUnspecified also covers a missing or misspelled text, so a typing error acts as if no mock
    // were set.
    return ReadEnum("persist.glent.mock_night_mode", kNightModeTexts,
                    NightMode::kUnspecified);
  }

  void SetAnomalyDetectorEnabled(bool enabled) override {
    PlainWrite("persist.iot.anomaly_detector", BoolText(enabled));
  }
  bool IsAnomalyDetectorEnabled() override {
    // Off unless the text is exactly "true", so a device without the property reports false.
    return Equals("persist.iot.anomaly_detector", "true");
  }
  void SetDcsKelvraEnabled(bool enabled) override {
    PlainWrite("persist.glent.dcs.kelvra", BoolText(enabled));
  }
  bool IsDcsKelvraEnabled() override {
    return Equals("persist.glent.dcs.kelvra", "true");
  }
  void SetDcsKelvraLstrmEnabled(bool enabled) override {
    PlainWrite("persist.glent.dcs.kelvra_lstrm", BoolText(enabled));
  }
  bool IsDcsKelvraLstrmEnabled() override {
    return Equals("persist.glent.dcs.kelvra_lstrm", "true");
  }
  void SetDcsFenzoRuvoEnabled(bool enabled) override {
    PlainWrite("persist.glent.dcs.fenzo_ruvo", BoolText(enabled));
  }
  bool IsDcsFenzoRuvoEnabled() override {
    return Equals("persist.glent.dcs.fenzo_ruvo", "true");
  }

  int GetMockIrPower() override {
    const std::string text = GetSystemProperty("persist.glent.mock_ir_power");
    // An empty property is the normal case of no mock, so it returns before the warning below.
    if (text.empty()) return -1;
    bool ok;
    int percent = ReadNumber<int>(text, &ok);
    // The upper bound is checked for the log alone: "150" is logged and returned as 150, and "abc"
    // is logged and returned as 0. A caller that needs a percentage has to limit it.
    if (!ok || percent >= 101) {
      LOG(WARNING) << "Unexepected value of ir power in percent : " << text;
    }
    return percent;
  }

  void EmptyOperationC() override {}

  bool IsNoShutdownWhenCharged() override {
    // Expects "1", unlike the flags written through BoolText, which use "true".
    return Equals("persist.glent.no_shutdn_chrgd", "1");
  }

  void SetBandingTimeout(int64_t timeout) override {
    SetTruncatedSystemProperty("persist.glent.banding_timeout",
                               base::NumberToString(timeout));
  }
  int64_t GetBandingTimeout() override {
    const std::string text = GetSystemProperty("persist.glent.banding_timeout");
    if (text.empty()) {
      LOG(WARNING) << "Persistent banding reset time is empty!";
      // -1 marks an empty property, because 0 could be a stored timeout.
      return -1;
    }
    bool ok;
    int64_t timeout = ReadNumber<int64_t>(text, &ok);
    if (!ok) {
      // Logs the converted number, not the text: "90s" is reported and returned as 90.
      LOG(WARNING) << "Unexepected value of banding reset time: " << timeout;
    }
    return timeout;
  }

  std::string GetCountryCode() override {
    std::string country = GetSystemProperty("persist.service.vemtal.country");
    // The read-only country is a fallback for when the persistent setting is empty; a set one is
    // used without further checks.
    if (country.empty()) country = GetSystemProperty("ro.country");
    LOG(INFO) << "country code: " << country;
    return country;
  }

  int GetPirWakeSeconds() override {
    const std::string text = GetSystemProperty("persist.glent.pir_wake_secs");
    if (text.empty()) return 0;
    bool ok;
    int seconds = ReadNumber<int>(text, &ok);
    // A partly converted number is not used here: "30s" gives 0, where GetBandingTimeout would
    // return the leading digits.
    if (ok) return seconds;
    LOG(WARNING) << "Unexepected value of PIR wake busy ref duration: " << text;
    return 0;
  }

  void SetBandingActive(bool active) override {
    SetTruncatedSystemProperty("persist.glent.banding_active",
                               BoolText(active));
  }
  bool IsBandingActive() override {
    const std::string text = GetSystemProperty("persist.glent.banding_active");
    if (text.empty()) {
      LOG(WARNING) << "Persistent banding detection active is empty!"
                   << ", the default setting is active with 1d expiry";
      // Emptiness is tested first because the comparison below would turn it into false. Empty and
      // "true" are active; "false", "1" or other text is not.
      return true;
    }
    return text == "true";
  }

  void SetBandingExpiryLength(uint64_t length) override {
    SetTruncatedSystemProperty("persist.glent.banding_exp_len",
                               base::NumberToString(length));
  }
  uint64_t GetBandingExpiryLength() override {
    const std::string text = GetSystemProperty("persist.glent.banding_exp_len");
    if (text.empty()) {
      LOG(WARNING) << "Persistent banding reset expiry len is empty!";
      // Here 0 stands for an empty property, and a stored "0" returns the same, so the log line is
      // what tells them apart.
      return 0;
    }
    bool ok;
    uint64_t length = ReadNumber<uint64_t>(text, &ok);
    if (!ok) {
      LOG(WARNING) << "Unexepected value of banding reset expiry len: "
                   << length;
    }
    // Returned even after the warning, with whatever the conversion produced, such as 86400 for
    // "86400s".
    return length;
  }

  void SetChimeDuration(uint32_t duration) override {
    PlainWrite("persist.glent.chime_duration", base::NumberToString(duration));
  }
  uint32_t GetChimeDuration() override {
    // A missing or unreadable duration gives 0 without a log line.
    return ReadNumber<uint32_t>(
        GetSystemProperty("persist.glent.chime_duration"));
  }

  void SetLastOtaTime(base::Time time) override {
    // A null time lies in 1601 by base::Time's count, so subtracting the epoch would give a large
    // negative number; it is stored as 0 instead. Fractions are dropped: 10.9 seconds after the
    // epoch is stored as 10.
    const int64_t seconds =
        time.is_null() ? 0 : (time - base::Time::UnixEpoch()).InSeconds();
    PlainWrite("persist.dock.last_ota_state", base::NumberToString(seconds));
  }
  base::Time GetLastOtaTime() override {
    const std::string text = GetSystemProperty("persist.dock.last_ota_state");
    // One second past the epoch is a non-null time, which keeps an empty property apart from a
    // stored 0.
    if (text.empty()) return base::Time::UnixEpoch() + base::Seconds(1);
    // The leading number, white space before it skipped; none reads as 0.
    const long long seconds = strtoll(text.c_str(), nullptr, 10);
    // FromTimeT turns 0 into a null time, so a null time given to SetLastOtaTime comes back as
    // null.
    return base::Time::FromTimeT(static_cast<time_t>(seconds));
  }

  void SetFdrCount(uint32_t count) override {
    PlainWrite("persist.glent.fdr_count", base::NumberToString(count));
  }
  uint32_t GetFdrCount() override {
    // A missing count reads as 0, so counting can start without a first write.
    return ReadNumber<uint32_t>(GetSystemProperty("persist.glent.fdr_count"));
  }
  void SetFdrWatchdog(uint32_t value) override {
    PlainWrite("persist.fdr_watchdog", base::NumberToString(value));
  }
  uint32_t GetFdrWatchdog() override {
    return ReadNumber<uint32_t>(GetSystemProperty("persist.fdr_watchdog"));
  }

  void SetUsbInit(const std::string& value) override {
    PlainWrite("glent.usb.init", value);
  }
  std::string GetUsbInit() override {
    return GetSystemProperty("glent.usb.init");
  }
  std::string GetCameraInjectFile() override {
    return GetSystemProperty("persist.glent.cam.inject_file");
  }
  std::string GetCameraInjectFormat() override {
    return GetSystemProperty("persist.glent.cam.inject_fmt");
  }
  uint64_t GetCameraInjectDelayMs() override {
    bool ok;
    uint64_t delay = ReadNumber<uint64_t>(
        GetSystemProperty("persist.glent.cam.inject_delay"), &ok);
    // Only a fully converted number counts. "250ms" logs 250 but returns 0, and an empty property
    // also takes the warning path, since it does not convert.
    if (ok) return delay;
    LOG(WARNING) << "Unexepected value of video injection feed delay ms: "
                 << delay;
    return 0;
  }

  bool IsFirstBatteryMetricsDone() override {
    return Equals("persist.glent.1st_bat_metrics", "true");
  }
  void SetFirstBatteryMetricsDone() override {
    // Writes the exact text that IsFirstBatteryMetricsDone compares with. Repeating the call
    // writes the same text again.
    SetTruncatedSystemProperty("persist.glent.1st_bat_metrics", "true");
  }
  void SetLogPersistEnabled(bool enabled) override {
    PlainWrite("persist.logd.logpersistd.enable", BoolText(enabled));
  }
  bool IsLogPersistEnabled() override {
    return Equals("persist.logd.logpersistd.enable", "true");
  }

  ServiceState GetServiceState(const std::string& service) override {
    // Builds the key under which init publishes a service's state: "adbd" gives "init.svc.adbd". A
    // service init does not know, or a state missing from the table, reads as kUnspecified.
    return ReadEnum("init.svc." + service, kServiceStateTexts,
                    ServiceState::kUnspecified);
  }
};

std::unique_ptr<SystemProperties> CreateSystemProperties() {
  // Instances hold nothing, so creating one reads no property and has no ordering needs of its
  // own.
  return std::make_unique<SystemPropertiesPlatform>();
}

}  // namespace ondrel
