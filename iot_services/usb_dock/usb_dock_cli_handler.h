// UsbDockCliHandler: the dock's debug commands, under the word "usb_dock" of
// the debug-command tool: simulated docking, the speaker volume, USB audio
// streaming, earcons, the audio clock adjuster, reference timestamps, the
// end-to-end metrics test and the audio buffer's delays.

#ifndef IOT_SERVICES_USB_DOCK_USB_DOCK_CLI_HANDLER_H_
#define IOT_SERVICES_USB_DOCK_USB_DOCK_CLI_HANDLER_H_

#include <map>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "iot_services/cli/responder_base.h"
#include "iot_services/cli/responder_wrapper.h"

namespace ondrel {

class AudioServiceControl;
class DockingManagerInterface;
class E2EMetricsTestInterface;

class UsbDockCliHandler : public ResponderBase {
 public:
  static const char kUsage[];
  static constexpr int kTimeoutMs = 3000;

  // None is owned; all outlive the handler. |e2e_metrics_test| and
  // |audio_service| may be null: the commands that need them then fail
  // with a short reason.
  UsbDockCliHandler(DockingManagerInterface* docking_manager,
                    E2EMetricsTestInterface* e2e_metrics_test,
                    AudioServiceControl* audio_service);
  UsbDockCliHandler(const UsbDockCliHandler&) = delete;
  UsbDockCliHandler& operator=(const UsbDockCliHandler&) = delete;
  ~UsbDockCliHandler() override;

  // ResponderBase:
  void HandleCommand(const std::vector<std::string>& args,
                     base::scoped_refptr<ResponderWrapper> wrapper) override;

 private:
  // |args| are the positional words: the command word first.
  using Handler = void (UsbDockCliHandler::*)(
      const std::vector<std::string>& args, ResponderWrapper* reply);

  void Dock(const std::vector<std::string>& args, ResponderWrapper* reply);
  void Undock(const std::vector<std::string>& args, ResponderWrapper* reply);
  void Volume(const std::vector<std::string>& args, ResponderWrapper* reply);
  void UsbStream(const std::vector<std::string>& args,
                 ResponderWrapper* reply);
  void PlayEarcon(const std::vector<std::string>& args,
                  ResponderWrapper* reply);
  void Adjuster(const std::vector<std::string>& args,
                ResponderWrapper* reply);
  void SaveTimestamps(const std::vector<std::string>& args,
                      ResponderWrapper* reply);
  void E2EMetricsTest(const std::vector<std::string>& args,
                      ResponderWrapper* reply);
  void BufferDelay(const std::vector<std::string>& args,
                   ResponderWrapper* reply);

  // False, with the reason replied, when there is no audio service.
  bool HasAudioService(ResponderWrapper* reply);

  DockingManagerInterface* const docking_manager_;
  E2EMetricsTestInterface* const e2e_metrics_test_;
  AudioServiceControl* const audio_service_;
  const std::map<std::string, Handler> commands_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_USB_DOCK_CLI_HANDLER_H_
