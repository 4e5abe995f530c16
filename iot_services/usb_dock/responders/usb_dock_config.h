// UsbDockConfig: the settings the tablet's dock manager keeps on the dock:
// the usage-statistics opt-in and the home-graph id (preferences) and
// whether set-up is complete (a device property). It answers the
// configuration requests (types 5 and 17 set, type 6 reads) and offers the
// crash uploader the values it reports.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_USB_DOCK_CONFIG_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_USB_DOCK_CONFIG_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/memory/weak_ptr.h"
#include "iot_services/usb_dock/link/dock_proto.h"

class PrefService;
class PrefServiceFactory;

namespace ondrel {

class MessageRouter;
class SystemProperties;

inline constexpr char kOptInStatsPref[] = "opt-in.stats";
inline constexpr char kMetricsClientIdPref[] =
    "user_experience_metrics.client_id2";
inline constexpr char kVrdIdPref[] = "vrd-id";
inline constexpr char kVirtualChannelPref[] = "virtual-channel";

class UsbDockConfig {
 public:
  // The longest home-graph id kept. Ids are short identifiers; a longer
  // one is refused (REQUEST_FAILED "vrd_id is too long."), so that the
  // preference file, written whole on every change, stays small.
  static constexpr size_t kMaxVrdIdBytes = 1024;

  // Must be made on |router|'s sequence; nothing is owned.
  UsbDockConfig(MessageRouter* router, SystemProperties* system_properties,
                PrefServiceFactory* pref_factory);
  UsbDockConfig(const UsbDockConfig&) = delete;
  UsbDockConfig& operator=(const UsbDockConfig&) = delete;
  ~UsbDockConfig();

  // Request types 5 and 17.
  void HandleSetConfiguration(dock_proto::DockRequest request);
  // Request type 6.
  void HandleGetConfiguration(dock_proto::DockRequest request);

  // False for a request that names no setting. The length of a vrd_id is
  // checked by HandleSetConfiguration, the tablet's road here.
  bool ApplySetRequest(
      const dock_proto::DovrelDockConfigurationSetRequest& request);
  dock_proto::DockResponse BuildConfigurationResponse(
      const dock_proto::DockRequest& request);

  bool IsOptedIn();
  std::string GetVrdId();
  std::string GetClientId();
  // The preference when it is set, else the device's virtual track.
  std::string GetVirtualChannel();

 private:
  void Reply(dock_proto::DockResponse response);

  MessageRouter* const router_;
  SystemProperties* const system_properties_;
  std::unique_ptr<PrefService> prefs_;
  base::WeakPtrFactory<UsbDockConfig> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_USB_DOCK_CONFIG_H_
