// Raw uevents, as the kernel or anything on the netlink socket may send
// them, through the audio uevent monitor to observers that do nothing.

#include <cstddef>
#include <cstdint>

#include "base/logging.h"
#include "base/memory/weak_ptr.h"
#include "device/usb/audio_uevent_monitor.h"

namespace {

// One object serves as all four observers, so a single weak pointer factory covers them.
class NullObserver : public ondrel::AmpPowerObserver,
                     public ondrel::AmpBrownoutObserver,
                     public ondrel::UsbAudioObserver,
                     public ondrel::AudioBufferEventObserver {
 public:
  void OnAmpPoweredOn() override {}
  void OnAmpPoweredOff() override {}
  void OnAmpBrownout(bool) override {}
  void OnSoundCardConfigured() override {}
  void OnSoundCardRemoved() override {}
  void OnHostConnection(bool) override {}
  void OnHostPlayback(bool) override {}
  void OnSofIrqStatus(bool) override {}
  void OnUnderrun() override {}
  base::WeakPtrFactory<NullObserver> weak_factory{this};
};

struct Environment {
  // Four distinct, non-empty device paths let an input reach each handler by naming its path. No
  // directory is expected under this sysfs root, so the setup depends on no real device.
  Environment()
      : monitor("/devices/amp", "/devices/brownout", "/devices/uac",
                "/devices/buffer", base::FilePath("/nonexistent-sys")) {
    // Raised before the observers are set, as each missing directory would otherwise log a
    // message.
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    monitor.SetAmpPowerObserver(observer.weak_factory.GetWeakPtr());
    monitor.SetAmpBrownoutObserver(observer.weak_factory.GetWeakPtr());
    monitor.SetUsbAudioObserver(observer.weak_factory.GetWeakPtr());
    monitor.SetAudioBufferEventObserver(observer.weak_factory.GetWeakPtr());
  }
  NullObserver observer;
  ondrel::AudioUeventMonitor monitor;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built with the first input and never deleted, so the weak pointers stay valid for later ones.
  // OnUevent stores nothing in the monitor, so one input leaves no state there for the next.
  static Environment* environment = new Environment();
  environment->monitor.OnUevent(reinterpret_cast<const char*>(data), size);
  return 0;
}
