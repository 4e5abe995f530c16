/*
 * Turns raw kernel uevents and sysfs attributes into calls on four observers. Setting an observer
 * stores its weak pointer and checks the device's sysfs directory; for the amplifier and the USB
 * audio gadget it also reports the state found there. From then on OnUevent compares the device
 * path with the configured ones, parses the message only on a match and passes it to that device's
 * handler, which picks the observer call from ACTION and the 0 or 1 variables. No device state is
 * kept between calls, so repeated uevents give repeated reports.
 */
#include "device/usb/audio_uevent_monitor.h"

#include "base/files/file_util.h"
#include "base/logging.h"
#include "device/usb/sysfs_bool.h"

namespace ondrel {
namespace {

constexpr size_t kSysfsReadLimit = 4096;

constexpr char kActionKey[] = "ACTION";
constexpr char kChange[] = "change";
constexpr char kAdd[] = "add";
constexpr char kRemove[] = "remove";

const char* BoolText(bool value) { return value ? "true" : "false"; }

// The text ends in two dashes that the switch name completes, as in "Switch --amp-uevent-path is
// not set." An empty switch is only logged; the other devices are still followed.
void LogMissingSwitch(const std::string& devpath, const char* text,
                      const char* switch_name) {
  if (devpath.empty()) LOG(ERROR) << text << switch_name << " is not set.";
}

// The uevent's ACTION, or none.
const std::string* FindAction(const Uevent& uevent) {
  auto it = uevent.vars.find(kActionKey);
  return it == uevent.vars.end() ? nullptr : &it->second;
}

}  // namespace

bool ReadBoolFromSysfs(const base::FilePath& path) {
  return ReadBoolFromSysfs(path, kSysfsReadLimit);
}

// The whole text must match, so "true", "01" or an empty value is logged and gives none. Callers
// can thus tell a variable reported as 0 from one that is absent or unusable.
std::optional<bool> ReadBoolFromUevent(const Uevent& uevent,
                                       const std::string& key) {
  auto it = uevent.vars.find(key);
  if (it == uevent.vars.end()) return std::nullopt;
  if (it->second == "0") return false;
  if (it->second == "1") return true;
  LOG(ERROR) << "Cannot convert the value of pair " << key << "=" << it->second
             << "to boolean.";
  return std::nullopt;
}

AudioUeventMonitor::AudioUeventMonitor(const std::string& amp_devpath,
                                       const std::string& brownout_devpath,
                                       const std::string& usb_audio_devpath,
                                       const std::string& audio_buffer_devpath,
                                       const base::FilePath& sys_root)
    : amp_devpath_(amp_devpath),
      brownout_devpath_(brownout_devpath),
      usb_audio_devpath_(usb_audio_devpath),
      audio_buffer_devpath_(audio_buffer_devpath),
      sys_root_(sys_root) {
  LogMissingSwitch(amp_devpath_,
                   "Unable to monitor amplifier events. Switch --",
                   "amp-uevent-path");
  LogMissingSwitch(brownout_devpath_,
                   "Unable to monitor amplifier brownout events. Switch --",
                   "amp-brownout-uevent-path");
  LogMissingSwitch(usb_audio_devpath_,
                   "Unable to monitor USB audio events. Switch --",
                   "usb-audio-uevent-path");
  LogMissingSwitch(audio_buffer_devpath_,
                   "Unable to monitor audio buffer events. Switch --",
                   "audio-buffer-uevent-path");
}

AudioUeventMonitor::~AudioUeventMonitor() = default;

base::FilePath AudioUeventMonitor::SysfsDir(const std::string& devpath) const {
  // Without a device there is no directory: the root itself must not pass
  // for one.
  if (devpath.empty()) return base::FilePath();
  // Append takes a relative path, so the leading slash is dropped: "/devices/uac" under "/sys"
  // gives "/sys/devices/uac". The device path must start with a slash, or its first letter would
  // be lost.
  return sys_root_.Append(devpath.substr(1));
}

void AudioUeventMonitor::SetAmpPowerObserver(
    base::WeakPtr<AmpPowerObserver> observer) {
  amp_power_observer_ = std::move(observer);
  const base::FilePath dir = SysfsDir(amp_devpath_);
  // Stays false when the directory is missing, so an amplifier without a probed driver is reported
  // as powered off rather than not at all.
  bool on = false;
  if (!dir.empty() && base::DirectoryExists(dir)) {
    on = ReadBoolFromSysfs(dir.Append("power_status"));
  } else {
    LOG(ERROR) << "Amp sysfs not found, since the driver may not be probed. "
                  "amp_sysfs_dir="
               << dir.value();
  }
  LOG(INFO) << "Initial amp power state: " << BoolText(on);
  if (!amp_power_observer_) return;
  if (on) {
    amp_power_observer_->OnAmpPoweredOn();
  } else {
    amp_power_observer_->OnAmpPoweredOff();
  }
}

// Stores the observer and warns if the directory is missing, but reads no attribute: the first
// report comes with a change uevent.
void AudioUeventMonitor::SetAmpBrownoutObserver(
    base::WeakPtr<AmpBrownoutObserver> observer) {
  amp_brownout_observer_ = std::move(observer);
  const base::FilePath dir = SysfsDir(brownout_devpath_);
  if (dir.empty() || !base::DirectoryExists(dir)) {
    LOG(WARNING) << "Amp brownout sysfs not found, since it may not be "
                    "configured. amp_brownout_sysfs_dir="
                 << dir.value();
  }
}

void AudioUeventMonitor::SetUsbAudioObserver(
    base::WeakPtr<UsbAudioObserver> observer) {
  usb_audio_observer_ = std::move(observer);
  const base::FilePath dir = SysfsDir(usb_audio_devpath_);
  if (dir.empty() || !base::DirectoryExists(dir)) {
    LOG(WARNING) << "UAC sysfs not found, since it may not be configured. "
                    "usb_audio_sysfs_dir="
                 << dir.value();
    // Nothing is reported here, but the observer stays stored, so a later add uevent still reaches
    // it.
    return;
  }
  // Each report may reach an observer that the previous one destroyed.
  if (usb_audio_observer_) usb_audio_observer_->OnSoundCardConfigured();
  const bool connected = ReadBoolFromSysfs(dir.Append("connected_status"));
  LOG(INFO) << "Initial host connection state: " << BoolText(connected);
  if (usb_audio_observer_) usb_audio_observer_->OnHostConnection(connected);
  // What the gadget captures is what the host plays, so capture_status is reported as host
  // playback.
  const bool playing = ReadBoolFromSysfs(dir.Append("capture_status"));
  LOG(INFO) << "Initial host playback state: " << BoolText(playing);
  if (usb_audio_observer_) usb_audio_observer_->OnHostPlayback(playing);
}

// There is no initial report, since an underrun is an event and not a state to read back.
void AudioUeventMonitor::SetAudioBufferEventObserver(
    base::WeakPtr<AudioBufferEventObserver> observer) {
  audio_buffer_observer_ = std::move(observer);
  const base::FilePath dir = SysfsDir(audio_buffer_devpath_);
  if (dir.empty() || !base::DirectoryExists(dir)) {
    LOG(WARNING) << "Audio buffer sysfs not found, since it may not be "
                    "configured. audio_buffer_sysfs_dir="
                 << dir.value();
  }
}

void AudioUeventMonitor::OnUevent(const char* data, size_t length) {
  const std::string devpath = GetUeventDevpath(data, length);
  // An unfollowed device (empty switch) never matches.
  auto follows = [&devpath](const std::string& configured) {
    return !configured.empty() && devpath == configured;
  };
  const bool amp = follows(amp_devpath_);
  const bool brownout = follows(brownout_devpath_);
  const bool usb_audio = follows(usb_audio_devpath_);
  const bool audio_buffer = follows(audio_buffer_devpath_);
  if (!amp && !brownout && !usb_audio && !audio_buffer) return;

  const Uevent uevent = ParseUevent(data, length);
  if (!uevent.valid) return;
  // One uevent goes to one handler. Should two switches name the same path, the earlier branch
  // takes it and the later observer hears nothing.
  if (amp) {
    HandleAmpUevent(uevent);
  } else if (brownout) {
    HandleBrownoutUevent(uevent);
  } else if (usb_audio) {
    HandleUsbAudioUevent(uevent);
  } else {
    HandleAudioBufferUevent(uevent);
  }
}

void AudioUeventMonitor::HandleAmpUevent(const Uevent& uevent) {
  LOG(INFO) << "Received amplifier uevent";
  const std::string* action = FindAction(uevent);
  // The observer is checked before the variable is read, so without one a malformed value is not
  // logged either. An action other than change is dropped, even if it carries POWER_STATUS.
  if (!amp_power_observer_ || !action || *action != kChange) return;
  std::optional<bool> on = ReadBoolFromUevent(uevent, "POWER_STATUS");
  if (!on) return;
  if (*on) {
    amp_power_observer_->OnAmpPoweredOn();
  } else {
    amp_power_observer_->OnAmpPoweredOff();
  }
}

void AudioUeventMonitor::HandleBrownoutUevent(const Uevent& uevent) {
  LOG(INFO) << "Received amplifier brownout uevent";
  const std::string* action = FindAction(uevent);
  if (!amp_brownout_observer_ || !action || *action != kChange) return;
  std::optional<bool> enabled = ReadBoolFromUevent(uevent, "BROWNOUT_STATUS");
  if (enabled) amp_brownout_observer_->OnAmpBrownout(*enabled);
}

void AudioUeventMonitor::HandleUsbAudioUevent(const Uevent& uevent) {
  LOG(INFO) << "Received USB audio uevent";
  const std::string* action = FindAction(uevent);
  if (!usb_audio_observer_ || !action) return;
  if (*action == kAdd) {
    usb_audio_observer_->OnSoundCardConfigured();
    return;
  }
  if (*action == kRemove) {
    usb_audio_observer_->OnSoundCardRemoved();
    return;
  }
  if (*action != kChange) return;
  // The condition tests that a value was found, not that it is true: CONNECTED_STATUS=0 reports a
  // disconnection and returns here. A value such as 2 gives none and falls through to the
  // variables below.
  if (std::optional<bool> connected =
          ReadBoolFromUevent(uevent, "CONNECTED_STATUS")) {
    // The uevent's other variables are not looked at.
    usb_audio_observer_->OnHostConnection(*connected);
    return;
  }
  if (std::optional<bool> playing =
          ReadBoolFromUevent(uevent, "CAPTURE_STATUS")) {
    usb_audio_observer_->OnHostPlayback(*playing);
  }
  // OnHostPlayback may have destroyed the observer, which leaves the weak pointer null. Playback
  // does not return early, so a uevent with both CAPTURE_STATUS and SOF_IRQ_STATUS can give two
  // reports, in this order.
  if (!usb_audio_observer_) return;
  if (std::optional<bool> sof = ReadBoolFromUevent(uevent, "SOF_IRQ_STATUS")) {
    usb_audio_observer_->OnSofIrqStatus(*sof);
  }
}

void AudioUeventMonitor::HandleAudioBufferUevent(const Uevent& uevent) {
  LOG(INFO) << "Received audio buffer uevent";
  const std::string* action = FindAction(uevent);
  if (!audio_buffer_observer_ || !action || *action != kChange) return;
  // Missing, malformed and 0 all count as no underrun.
  if (ReadBoolFromUevent(uevent, "XRUN").value_or(false)) {
    audio_buffer_observer_->OnUnderrun();
  }
}

}  // namespace ondrel
