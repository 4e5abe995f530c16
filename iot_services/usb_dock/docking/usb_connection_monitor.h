// UsbConnectionMonitor: checks that three views of the tablet's connection
// agree: the docking state (docking manager), the USB audio state (audio
// service) and the host-link state (message router). A combination that
// stays outside the valid ones for 2 s is logged and recorded as a metric.
//
// It also measures how long the host's audio takes to connect after docking
// and to start playing after connecting, and plays the docking earcon
// 0.5 s after the host's audio connects, when that happened within 2 s of
// docking and nothing changed meanwhile.
//
// Delays are measured on the monotonic clock: the tablet sets the wall
// clock as it connects. Everything runs on the constructing sequence.

#ifndef IOT_SERVICES_USB_DOCK_DOCKING_USB_CONNECTION_MONITOR_H_
#define IOT_SERVICES_USB_DOCK_DOCKING_USB_CONNECTION_MONITOR_H_

#include <optional>
#include <string>

#include "base/memory/weak_ptr.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/usb_dock/audio/audio_service_control.h"
#include "iot_services/usb_dock/audio/usb_audio_state.h"
#include "iot_services/usb_dock/docking/docking_state.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "iot_services/usb_dock/link/protocol_connection_state.h"
#include "service_base/observable.h"

namespace ondrel {

class MetricsLogger;

class UsbConnectionMonitor : public MessageRouter::Observer {
 public:
  // The three states as last seen.
  struct StateChord {
    UsbAudioState audio = UsbAudioState::kNoSoundCard;
    DockingState docking = DockingState::Undocked;
    ProtocolConnectionState protocol = ProtocolConnectionState::kDisconnected;

    bool IsValid() const;
    // "AudioState:a DockingState:d ProtocolState:p".
    std::string ToString() const;
    // audio + 16 * docking + 256 * protocol.
    int ToMetricValue() const;
  };

  static constexpr base::TimeDelta kNotAgreedTimeout =
      base::TimeDelta::FromSeconds(2);
  static constexpr base::TimeDelta kEarconDelay =
      base::TimeDelta::FromMilliseconds(500);
  // The host's audio must connect within this time after docking for the
  // docking earcon to play.
  static constexpr base::TimeDelta kEarconMaxConnectionDelay =
      base::TimeDelta::FromMicroseconds(1999999);

  // None of the pointers is owned; all outlive the monitor.
  // |audio_service| may be null: no docking earcon then.
  UsbConnectionMonitor(MetricsLogger* metrics_logger, MessageRouter* router,
                       const ondrel::Observer<UsbAudioState>& audio_state,
                       const ondrel::Observer<DockingState>& docking_state,
                       AudioServiceControl* audio_service);
  UsbConnectionMonitor(const UsbConnectionMonitor&) = delete;
  UsbConnectionMonitor& operator=(const UsbConnectionMonitor&) = delete;
  ~UsbConnectionMonitor() override;

  // MessageRouter::Observer:
  void OnConnectionChange(ProtocolConnectionState state,
                          bool authenticated) override;

 private:
  void OnAudioStateChanged();
  void OnDockingStateChanged();
  void Evaluate();
  void OnNotAgreedTimeout();
  void OnEarconTimer();
  void RecordDelay(const char* metric, base::TimeDelta delay);

  MetricsLogger* const metrics_logger_;
  MessageRouter* const router_;
  ondrel::Observer<UsbAudioState> audio_state_;
  ondrel::Observer<DockingState> docking_state_;
  StateChord chord_;
  base::TimeTicks audio_changed_at_;
  base::TimeTicks docking_changed_at_;
  AudioServiceControl* const audio_service_;
  std::optional<int> earcon_playback_id_;
  base::OneShotTimer not_agreed_timer_;
  base::OneShotTimer earcon_timer_;
  base::WeakPtrFactory<UsbConnectionMonitor> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_DOCKING_USB_CONNECTION_MONITOR_H_
