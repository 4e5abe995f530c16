// AudioUeventMonitor: follows four devices through kernel uevents and
// sysfs: the amplifier ("amp-uevent-path"), its brownout protection
// ("amp-brownout-uevent-path"), the USB audio gadget
// ("usb-audio-uevent-path") and the audio buffer
// ("audio-buffer-uevent-path"). Uevents of other devices are neither parsed
// nor logged. When an observer is handed over, the device's present state
// is read from sysfs and reported at once.
//
// A device's sysfs directory is the sysfs root (normally "/sys") with the
// device path appended. A device whose switch is empty is not followed and
// has no directory. Lives on the dock's main sequence; the observers are
// weak pointers, so uevents after an observer is gone are dropped.

#ifndef DEVICE_USB_AUDIO_UEVENT_MONITOR_H_
#define DEVICE_USB_AUDIO_UEVENT_MONITOR_H_

#include <cstddef>
#include <optional>
#include <string>

#include "base/files/file_path.h"
#include "base/memory/weak_ptr.h"
#include "device/usb/audio_event_observers.h"
#include "iot_services/common/uevent.h"
#include "iot_services/common/uevent_dispatcher.h"

namespace ondrel {

class AudioUeventMonitor : public UeventDispatcher::Observer {
 public:
  static constexpr char kDefaultSysRoot[] = "/sys";

  AudioUeventMonitor(const std::string& amp_devpath,
                     const std::string& brownout_devpath,
                     const std::string& usb_audio_devpath,
                     const std::string& audio_buffer_devpath,
                     const base::FilePath& sys_root =
                         base::FilePath(kDefaultSysRoot));
  AudioUeventMonitor(const AudioUeventMonitor&) = delete;
  AudioUeventMonitor& operator=(const AudioUeventMonitor&) = delete;
  ~AudioUeventMonitor() override;

  // Each reports the device's state from sysfs at once, where it has one.
  void SetAmpPowerObserver(base::WeakPtr<AmpPowerObserver> observer);
  void SetAmpBrownoutObserver(base::WeakPtr<AmpBrownoutObserver> observer);
  void SetUsbAudioObserver(base::WeakPtr<UsbAudioObserver> observer);
  void SetAudioBufferEventObserver(
      base::WeakPtr<AudioBufferEventObserver> observer);

  // UeventDispatcher::Observer:
  void OnUevent(const char* data, size_t length) override;

 private:
  // Empty for a device that is not followed.
  base::FilePath SysfsDir(const std::string& devpath) const;

  void HandleAmpUevent(const Uevent& uevent);
  void HandleBrownoutUevent(const Uevent& uevent);
  void HandleUsbAudioUevent(const Uevent& uevent);
  void HandleAudioBufferUevent(const Uevent& uevent);

  const std::string amp_devpath_;
  const std::string brownout_devpath_;
  const std::string usb_audio_devpath_;
  const std::string audio_buffer_devpath_;
  const base::FilePath sys_root_;
  base::WeakPtr<AmpPowerObserver> amp_power_observer_;
  base::WeakPtr<AmpBrownoutObserver> amp_brownout_observer_;
  base::WeakPtr<UsbAudioObserver> usb_audio_observer_;
  base::WeakPtr<AudioBufferEventObserver> audio_buffer_observer_;
};

// A sysfs attribute holding "0" or "1" (at most 4096 bytes read); false,
// logged, when unreadable or anything else.
bool ReadBoolFromSysfs(const base::FilePath& path);

// The uevent variable |key| as a boolean: none when missing, or (logged)
// when it is neither "0" nor "1".
std::optional<bool> ReadBoolFromUevent(const Uevent& uevent,
                                       const std::string& key);

}  // namespace ondrel

#endif  // DEVICE_USB_AUDIO_UEVENT_MONITOR_H_
