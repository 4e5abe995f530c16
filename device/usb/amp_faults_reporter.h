// AmpFaultsReporter: the amplifier signals faults through a key of an
// input-event device (down: faults reported, up: cleared). On a fault the
// reporter records an event, reads the amplifier's fault registers (ALSA
// mixer controls) into metrics, and clears the faults through a switch
// control. Switches, read at construction:
//   "alsa-amp-device-name"   mixer device of the amplifier ("default")
//   "amp-fault-mixers"       the fault-register controls, comma-separated
//   "amp-fault-key-code"     the key that signals faults (0: not watched)
//   "amp-fault-clear-mixer"  the switch control that clears the faults
//   "input-event-path"       the input-event device
// The audio service keeps one while the amplifier is powered. Lives on the
// dock's main sequence, which watches the device.

#ifndef DEVICE_USB_AMP_FAULTS_REPORTER_H_
#define DEVICE_USB_AMP_FAULTS_REPORTER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/memory/weak_ptr.h"
#include "media/alsa/alsa_wrapper.h"

namespace ondrel {

class MetricsLogger;

class AmpFaultsReporter {
 public:
  // Starts watching at once. |metrics_logger| is not owned and outlives
  // the reporter.
  AmpFaultsReporter(MetricsLogger* metrics_logger,
                    std::unique_ptr<media::AlsaWrapper> alsa);
  AmpFaultsReporter(const AmpFaultsReporter&) = delete;
  AmpFaultsReporter& operator=(const AmpFaultsReporter&) = delete;
  // Stops the watch and closes the device.
  ~AmpFaultsReporter();

  bool watching() const { return watcher_ != nullptr; }

 private:
  void OnInputReadable();
  void StopWatching();
  void OnFaultKey(bool reported);
  void ReadFaultRegister(const std::string& name);
  void ClearFaults();

  MetricsLogger* const metrics_logger_;
  std::unique_ptr<media::AlsaWrapper> alsa_;
  std::string device_name_;
  std::vector<std::string> fault_mixers_;
  uint16_t key_code_ = 0;
  std::string clear_mixer_;
  base::File input_event_file_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> watcher_;
  base::WeakPtrFactory<AmpFaultsReporter> weak_factory_{this};
};

}  // namespace ondrel

#endif  // DEVICE_USB_AMP_FAULTS_REPORTER_H_
