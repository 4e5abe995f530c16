/*
 * Watches an input device for one key that signals amplifier faults, then reports and clears them
 * through ALSA mixer controls. The constructor takes its settings from the command line and starts
 * the watch; when a step of that fails, it logs the reason and leaves the object idle. A complete
 * record of the key goes from OnInputReadable to OnFaultKey, which records an event, reads the
 * fault registers and then sets the clear switch. A failed read ends the watch for good.
 */
#include "device/usb/amp_faults_reporter.h"

#include <linux/input.h>

#include <algorithm>
#include <limits>
#include <sstream>

#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/numerics/safe_conversions.h"
#include "base/strings/string_split.h"
#include "iot_services/common/switch_value.h"
#include "iot_services/metrics/metrics_logger.h"
#include "media/alsa/scoped_alsa_mixer.h"

namespace ondrel {
namespace {

constexpr char kDeviceNameSwitch[] = "alsa-amp-device-name";
constexpr char kFaultMixersSwitch[] = "amp-fault-mixers";
constexpr char kKeyCodeSwitch[] = "amp-fault-key-code";
constexpr char kClearMixerSwitch[] = "amp-fault-clear-mixer";
constexpr char kInputEventPathSwitch[] = "input-event-path";

constexpr char kDefaultDevice[] = "default";
constexpr char kFaultsEvent[] = "Quillo.Platform.Amp.Faults";
constexpr char kFaultRegisterEvent[] = "Quillo.Platform.Amp.Fault.Register.";

// One record of the input-event device: time (two 64-bit fields), type,
// code, value, in native byte order.
struct InputEventRecord {
  int64_t seconds;
  int64_t microseconds;
  uint16_t type;
  uint16_t code;
  int32_t value;
};
// 8 + 8 + 2 + 2 + 4 bytes, without padding. Reads ask for exactly this many, so another size would
// put the fields out of step with the device.
static_assert(sizeof(InputEventRecord) == 24);

}  // namespace

AmpFaultsReporter::AmpFaultsReporter(MetricsLogger* metrics_logger,
                                     std::unique_ptr<media::AlsaWrapper> alsa)
    : metrics_logger_(metrics_logger), alsa_(std::move(alsa)) {
  device_name_ = GetSwitchValueString(kDeviceNameSwitch, "");
  if (device_name_.empty()) device_name_ = kDefaultDevice;
  // Spaces inside a name stay: "A 1, ,B" gives "A 1" and "B".
  fault_mixers_ = base::SplitString(GetSwitchValueString(kFaultMixersSwitch, ""),
                                    ",", base::TRIM_WHITESPACE,
                                    base::SPLIT_WANT_NONEMPTY);
  // A code beyond 16 bits would, cut short, watch another key: it counts
  // as none.
  const int key_code = GetSwitchValueNonNegativeInt(kKeyCodeSwitch, 0);
  // 65535 is the largest code taken; 65537 would otherwise become 1.
  key_code_ = key_code <= std::numeric_limits<uint16_t>::max()
                  ? static_cast<uint16_t>(key_code)
                  : 0;
  clear_mixer_ = GetSwitchValueString(kClearMixerSwitch, "");
  const base::FilePath input_path =
      base::CommandLine::ForCurrentProcessOrEmpty().GetSwitchValuePath(
          kInputEventPathSwitch);

  if (key_code_ == 0) {
    LOG(ERROR) << "Invalid amp_fault_key_code:" << key_code
               << ". The Amp faults reporter will not start";
    return;
  }
  input_event_file_ =
      base::File(input_path, base::File::FLAG_OPEN | base::File::FLAG_READ);
  if (!input_event_file_.IsValid()) {
    LOG(ERROR) << "Invalid input event file. Amplifier faults will not be "
                  "monitored";
    return;
  }
  // The weak pointer turns a call that comes after the reporter is gone into nothing.
  watcher_ = base::FileDescriptorWatcher::WatchReadable(
      input_event_file_.GetPlatformFile(),
      base::BindRepeating(&AmpFaultsReporter::OnInputReadable,
                          weak_factory_.GetWeakPtr()));
  if (!watcher_) {
    LOG(ERROR) << "Unable to watch the input event file. Amplifier faults "
                  "will not be monitored ";
    return;
  }
  LOG(INFO) << "Start monitoring amplifier faults.";
}

AmpFaultsReporter::~AmpFaultsReporter() { StopWatching(); }

void AmpFaultsReporter::StopWatching() {
  // The watch ends before its descriptor closes, since the number could be reused for another
  // file. After a failed read the destructor comes here a second time and finds nothing left to
  // do.
  watcher_.reset();
  input_event_file_.Close();
}

void AmpFaultsReporter::OnInputReadable() {
  InputEventRecord record;
  // One read: a record that arrives in pieces is dropped, not waited for.
  const int read = input_event_file_.ReadAtCurrentPosNoBestEffort(
      reinterpret_cast<char*>(&record), sizeof(record));
  // End of file (the device went away) is a failure too: the descriptor
  // would otherwise stay readable and the watch spin.
  if (read <= 0) {
    LOG(ERROR) << "Cannot read from |input_event_file_|. Amplifier faults "
                  "reporter stopped";
    StopWatching();
    return;
  }
  if (read != static_cast<int>(sizeof(record))) return;
  if (record.type != EV_KEY || record.code != key_code_) return;
  // 0 is a release, 1 a press and 2 an automatic repeat, so a key held down can report again.
  OnFaultKey(record.value > 0);
}

void AmpFaultsReporter::OnFaultKey(bool reported) {
  if (!reported) {
    LOG(INFO) << "Amplifier faults cleared";
    return;
  }
  LOG(ERROR) << "Amplifier faults reported";
  metrics_logger_->RecordEvent(kFaultsEvent);
  // Read before the clear, which may reset what the registers show.
  for (const std::string& name : fault_mixers_) ReadFaultRegister(name);
  ClearFaults();
}

void AmpFaultsReporter::ReadFaultRegister(const std::string& name) {
  // Opened for this register alone and released on return. A failure below skips just this
  // register; the caller goes on to the next.
  media::ScopedAlsaMixer mixer(alsa_.get(), device_name_, name);
  snd_mixer_elem_t* element = mixer.element();
  if (!element) {
    LOG(ERROR) << "Invalid amp fault mixer " << name
               << ". Not able to access its value.";
    return;
  }
  long value = 0;
  int err = 0;
  // Tested first, so a control with both a switch and a volume is reported as its switch, not its
  // volume.
  if (alsa_->MixerSelemHasPlaybackSwitch(element)) {
    int on = 0;
    err = alsa_->MixerSelemGetPlaybackSwitch(element, SND_MIXER_SCHN_FRONT_LEFT,
                                             &on);
    value = on;
  } else if (alsa_->MixerSelemHasPlaybackVolume(element)) {
    err = alsa_->MixerSelemGetPlaybackVolume(element, SND_MIXER_SCHN_FRONT_LEFT,
                                             &value);
  } else {
    LOG(ERROR) << "Unknown control type of " << name;
    return;
  }
  if (err < 0) {
    LOG(ERROR) << "Unable to check state of " << name << ": "
               << alsa_->StrError(err);
    return;
  }
  std::ostringstream hex;
  hex << "0x" << std::hex << value;
  LOG(INFO) << "Fault Mixer \"" << name << "\": " << hex.str();
  std::string metric_name = name;
  // "Fault 1" becomes "Fault-1" in the metric's name; the log line keeps the name as it is.
  std::replace(metric_name.begin(), metric_name.end(), ' ', '-');
  // A value beyond 32 bits is sent as the nearest limit, while the log line above has it in full.
  metrics_logger_->RecordEventWithValue(kFaultRegisterEvent + metric_name,
                                        base::saturated_cast<int32_t>(value));
}

void AmpFaultsReporter::ClearFaults() {
  // Declared outside the condition so that the element, which belongs to the open mixer, stays
  // valid until the switch is set.
  std::unique_ptr<media::ScopedAlsaMixer> mixer;
  // An empty name names no control: nothing to open.
  if (!clear_mixer_.empty()) {
    mixer = std::make_unique<media::ScopedAlsaMixer>(alsa_.get(), device_name_,
                                                     clear_mixer_);
  }
  // Null for an empty name as well as for a control that gave no element; both end in the same
  // error.
  snd_mixer_elem_t* element = mixer ? mixer->element() : nullptr;
  if (!element) {
    LOG(ERROR) << "Invalid amp fault clear mixer " << clear_mixer_
               << ". Not able to clear amplifier faults.";
    return;
  }
  if (!alsa_->MixerSelemHasPlaybackSwitch(element)) {
    LOG(ERROR) << "Unable to clear amplifier faults \"" << clear_mixer_
               << "\" since it is not a switch mixer. ";
    return;
  }
  const int err = alsa_->MixerSelemSetPlaybackSwitchAll(element, 1);
  if (err < 0) {
    LOG(ERROR) << "Unable to clear amplifier faults: " << alsa_->StrError(err);
  }
}

}  // namespace ondrel
