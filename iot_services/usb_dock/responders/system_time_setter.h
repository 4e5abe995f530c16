// SystemTimeSetter: sets the dock's clock and local time zone from the
// tablet's date-and-time request (type 4). The zone is a file of the time
// zone database that the local-time link is pointed at.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_SYSTEM_TIME_SETTER_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_SYSTEM_TIME_SETTER_H_

#include <sys/time.h>

#include <memory>
#include <optional>
#include <string>

#include "base/files/file_path.h"
#include "base/memory/weak_ptr.h"
#include "iot_services/usb_dock/link/dock_proto.h"

namespace ondrel {

class MessageRouter;

class SystemTimeSetter {
 public:
  // What changes the process's clock and zone; tests record instead.
  class Delegate {
   public:
    // 0 on success; otherwise errno tells why.
    virtual int SetTimeOfDay(const timeval* tv, const struct timezone* tz) = 0;
    // Makes the process read the local-time link again.
    virtual void ResetTimezone() = 0;
    virtual ~Delegate() = default;
  };

  static constexpr char kLocaltimePath[] = "/data/share/glent/localtime";
  static constexpr char kLocaltimeTempPath[] = "/data/share/glent/localtime2";
  static constexpr char kZoneinfoDir[] = "/usr/share/zoneinfo/";

  // The device's paths and settimeofday/tzset.
  explicit SystemTimeSetter(MessageRouter* router);
  // Must be made on |router|'s sequence; |router| is not owned.
  SystemTimeSetter(MessageRouter* router, base::FilePath localtime,
                   base::FilePath localtime_temp, base::FilePath zoneinfo_dir,
                   std::unique_ptr<Delegate> delegate);
  SystemTimeSetter(const SystemTimeSetter&) = delete;
  SystemTimeSetter& operator=(const SystemTimeSetter&) = delete;
  ~SystemTimeSetter();

  void HandleSetDateTime(dock_proto::DockRequest request);

  // Points the local-time link at |zone_id| (such as "America/New_York"),
  // a file below the zone directory; false when there is no such file or
  // the link cannot be replaced.
  bool SetTimezoneID(const std::string& zone_id);

 private:
  // The zone the local-time link names; nullopt when the link cannot be
  // read, "" when its target is not a zone file of the zone directory.
  std::optional<std::string> ReadCurrentZone() const;

  MessageRouter* const router_;
  const base::FilePath localtime_path_;
  const base::FilePath localtime_temp_path_;
  const base::FilePath zoneinfo_dir_;
  const std::unique_ptr<Delegate> delegate_;
  base::WeakPtrFactory<SystemTimeSetter> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_SYSTEM_TIME_SETTER_H_
