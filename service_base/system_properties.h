// The typed view of the device properties that the dock, power, metrics and
// OTA code read and write: one operation per property, each knowing its
// key, value type, text form and default. Every read and write goes to the
// property service (or the in-memory table) at the moment of the call;
// nothing is cached, so any number of instances behave alike.

#ifndef SERVICE_BASE_SYSTEM_PROPERTIES_H_
#define SERVICE_BASE_SYSTEM_PROPERTIES_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "base/time/time.h"

namespace ondrel {

// Numbers are positions in the table of texts used for storage: kGood is 3 and "good" is entry 3.
// Add a value to both, at the same position.
enum class AcPowerState : int32_t {
  kUnset = 0,
  kUnspecified = 1,
  kDetecting = 2,
  kGood = 3,
  kBad = 4,
};

enum class OobePowerCheck : int32_t { kUnspecified = 0, kPass = 1 };

// Zero means paired, yet a missing or unknown text reads as kUnpaired, so a zeroed variable and an
// unset property differ.
enum class OobeState : int32_t { kPaired = 0, kUnpaired = 1 };

// A missing or unknown text reads as kDisabled, not as the zero value kAuto.
enum class KelvraMode : int32_t { kAuto = 0, kDisabled = 1, kEnabled = 2 };

// The setter refuses numbers outside 0 to 2, a bound that must move when a value is added.
enum class BatteryShipMode : int32_t {
  kUnspecified = 0,
  kDisabled = 1,
  kEnabled = 2,
};

enum class NightMode : int32_t {
  kUnspecified = 0,
  kAuto = 1,
  kOn = 2,
  kOff = 3,
};

enum class ServiceState : int32_t {
  kUnspecified = 0,
  kRunning = 1,
  kStopping = 2,
  kStopped = 3,
  kRestarting = 4,
};

// Getters report no errors: a missing or malformed property yields a default or the part that
// converted, as noted at the operations where this matters.
class SystemProperties {
 public:
  virtual ~SystemProperties() = default;

  // Switches every instance in the process to the in-memory table.
  virtual void UseInMemoryProperties() = 0;
  // NaN when the property is not a number. NaN compares unequal even to itself, so test it with
  // std::isnan.
  virtual float GetInitFinishSeconds() = 0;
  // True when the property holds |track| afterwards: it already did, or the
  // write was taken. A track the property cannot hold is refused whole.
  virtual bool SetVirtualTrack(const std::string& track) = 0;
  virtual std::string GetVirtualTrack() = 0;
  virtual void EmptyOperationA() = 0;
  virtual std::string GetReleaseTrack() = 0;
  virtual std::string GetHardware() = 0;
  virtual std::string GetColor() = 0;
  // Reads a file instead of a property, so call it where blocking is allowed.
  virtual std::string GetTamselDeviceId() = 0;
  // True just for the text "0"; an unset property leaves the monitor on.
  virtual bool IsLowPowerMonitorOff() = 0;
  virtual std::set<std::string> GetIgnoredBusyRefs() = 0;
  virtual std::string GetMockPowerMode() = 0;
  virtual AcPowerState GetMockAcState() = 0;
  virtual OobePowerCheck GetOobePowerCheck() = 0;
  virtual void SetOobePowerCheck(OobePowerCheck check) = 0;
  virtual std::string GetCameraSensorWidth() = 0;
  virtual std::string GetCameraSensorHeight() = 0;
  virtual bool IsUpdateOnly() = 0;
  virtual void EmptyOperationB() = 0;
  virtual void SetConfigDoneMs(int64_t ms) = 0;
  // Zero when nothing converts, which a caller cannot tell from a stored 0.
  virtual int64_t GetConfigDoneMs() = 0;
  virtual bool IsTamperDisabled() = 0;
  virtual void SetTamperMount(int mount) = 0;
  virtual int GetTamperMount() = 0;
  virtual void SetTamperArmState(int state) = 0;
  virtual int GetTamperArmState() = 0;
  virtual void SetOobeState(OobeState state) = 0;
  // kUnpaired unless the property holds "paired".
  virtual OobeState GetOobeState() = 0;
  virtual std::string GetClientId() = 0;
  virtual void SetClientId(const std::string& client_id) = 0;
  virtual std::string GetNightlyRebootTime() = 0;
  virtual void SetNightlyRebootTime(const std::string& time) = 0;
  virtual void SetLogUpload(bool enabled) = 0;
  virtual KelvraMode GetKelvraMode() = 0;
  virtual void SetKelvraMode(KelvraMode mode) = 0;
  // A malformed text is logged, and the part that converted is still returned.
  virtual uint64_t GetTamselOperationalId() = 0;
  virtual bool IsAccDisabled() = 0;
  virtual void SetBatteryLevel(int level) = 0;
  virtual void SetPowerSource(const std::string& source) = 0;
  virtual void SetThrottleMode(const std::string& mode) = 0;
  virtual void SetThrottleReason(const std::string& reason) = 0;
  virtual void SetAcPowerState(AcPowerState state) = 0;
  virtual void SetFaultClearBlock(const std::string& block) = 0;
  virtual std::string GetFaultClearBlock() = 0;
  // kUnspecified covers both that stored text and a missing or unknown one.
  virtual BatteryShipMode GetBatteryShipMode() = 0;
  virtual void SetBatteryShipMode(BatteryShipMode mode) = 0;
  virtual void SetRecordingToggleMode(const std::string& mode) = 0;
  virtual void SetRecordingToggleReason(const std::string& reason) = 0;
  virtual void SetTamperState(const std::string& state) = 0;
  virtual void SetShutdownInitiated(bool reboot) = 0;
  // False, with |reboot| untouched, unless a shutdown was recorded.
  virtual bool GetShutdownInitiated(bool* reboot) = 0;
  virtual void SetDcsWifiTest(const std::string& value) = 0;
  virtual void SetDcsVdsmTest(const std::string& value) = 0;
  virtual std::string GetDcsWifiTest() = 0;
  virtual std::string GetDcsVdsmTest() = 0;
  virtual NightMode GetMockNightMode() = 0;
  virtual void SetAnomalyDetectorEnabled(bool enabled) = 0;
  // True for the exact text "true"; "1" does not count here, while IsTamperDisabled expects "1".
  virtual bool IsAnomalyDetectorEnabled() = 0;
  virtual void SetDcsKelvraEnabled(bool enabled) = 0;
  virtual bool IsDcsKelvraEnabled() = 0;
  virtual void SetDcsKelvraLstrmEnabled(bool enabled) = 0;
  virtual bool IsDcsKelvraLstrmEnabled() = 0;
  virtual void SetDcsFenzoRuvoEnabled(bool enabled) = 0;
  virtual bool IsDcsFenzoRuvoEnabled() = 0;
  // Percent; -1 when unset.
  virtual int GetMockIrPower() = 0;
  virtual void EmptyOperationC() = 0;
  virtual bool IsNoShutdownWhenCharged() = 0;
  virtual void SetBandingTimeout(int64_t timeout) = 0;
  // -1 when the property is empty.
  virtual int64_t GetBandingTimeout() = 0;
  // The persistent setting wins over the read-only one; the result may be empty.
  virtual std::string GetCountryCode() = 0;
  // Zero when the property is empty or not wholly a number.
  virtual int GetPirWakeSeconds() = 0;
  virtual void SetBandingActive(bool active) = 0;
  // An empty property counts as active, so turning this off takes an explicit
  // SetBandingActive(false).
  virtual bool IsBandingActive() = 0;
  virtual void SetBandingExpiryLength(uint64_t length) = 0;
  virtual uint64_t GetBandingExpiryLength() = 0;
  virtual void SetChimeDuration(uint32_t duration) = 0;
  virtual uint32_t GetChimeDuration() = 0;
  // Stored in whole seconds since the Unix epoch; a null time is stored as 0.
  virtual void SetLastOtaTime(base::Time time) = 0;
  // One second after the epoch when the property is empty, and a null time when it holds 0, so the
  // two cases can be told apart.
  virtual base::Time GetLastOtaTime() = 0;
  virtual void SetFdrCount(uint32_t count) = 0;
  virtual uint32_t GetFdrCount() = 0;
  virtual void SetFdrWatchdog(uint32_t value) = 0;
  virtual uint32_t GetFdrWatchdog() = 0;
  virtual void SetUsbInit(const std::string& value) = 0;
  virtual std::string GetUsbInit() = 0;
  virtual std::string GetCameraInjectFile() = 0;
  virtual std::string GetCameraInjectFormat() = 0;
  // Zero, with a warning, when the property is empty or malformed.
  virtual uint64_t GetCameraInjectDelayMs() = 0;
  virtual bool IsFirstBatteryMetricsDone() = 0;
  // One way: the interface has no operation that clears the mark.
  virtual void SetFirstBatteryMetricsDone() = 0;
  virtual void SetLogPersistEnabled(bool enabled) = 0;
  virtual bool IsLogPersistEnabled() = 0;
  // |service| is the name that init knows the service by; an unknown one gives kUnspecified.
  virtual ServiceState GetServiceState(const std::string& service) = 0;
};

// The caller owns the result.
std::unique_ptr<SystemProperties> CreateSystemProperties();

}  // namespace ondrel

#endif  // SERVICE_BASE_SYSTEM_PROPERTIES_H_
