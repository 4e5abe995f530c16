// DockMetricsManager: the dock's offline metrics stack and the road of its
// logs to the tablet. It owns the local store of finished usage logs and
// the metrics service that fills it, and while the tablet listens with
// internet access on an authenticated link it sends the stored logs one
// at a time as dock-initiated Metrics messages, deleting each when the
// tablet acknowledges it (MetricsStatus, request type 16). A log that is
// not acknowledged within an hour is offered again.
//
// Lives on the main sequence; calls that arrive elsewhere (the store calls
// UploadMetrics on its own thread) are posted there.

#ifndef IOT_SERVICES_USB_DOCK_METRICS_UPLOAD_DOCK_METRICS_MANAGER_H_
#define IOT_SERVICES_USB_DOCK_METRICS_UPLOAD_DOCK_METRICS_MANAGER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/files/file_path.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/usb_dock/link/dock_proto.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "iot_services/usb_dock/metrics_upload/e2e_metrics_test_interface.h"
#include "metrics/dock_storage_manager.h"

class PrefService;
class PrefServiceFactory;

namespace ondrel {

class InterfaceBundle;
class MetricsServiceOffline;
class OfflineMetricsDelegate;
class QuilloSysInfo;
class SystemProperties;

class DockMetricsManager : public DockStorageManager::Delegate,
                           public MessageRouter::Observer,
                           public E2EMetricsTestInterface {
 public:
  static constexpr char kStorageDirectory[] = "/data/metrics/local";
  static constexpr char kFilePrefix[] = "met.";
  static constexpr uint64_t kStorageBudget = 819200;
  // A log sent and not acknowledged within this time is offered again.
  static constexpr base::TimeDelta kUploadTimeout =
      base::TimeDelta::FromSeconds(3600);
  // How often the metrics service closes a log.
  static constexpr base::TimeDelta kUploadInterval =
      base::TimeDelta::FromSeconds(300);
  static constexpr RequestType kMetricsStatusRequest = 16;

  // Must be made on |router|'s sequence. |bundle| is the dock service's,
  // where the metrics receiver is offered. None is owned; all outlive the
  // manager. |storage_directory| is where the logs are kept.
  DockMetricsManager(
      InterfaceBundle* bundle, MessageRouter* router, QuilloSysInfo* sys_info,
      PrefServiceFactory* pref_factory,
      const base::FilePath& storage_directory =
          base::FilePath(kStorageDirectory));
  DockMetricsManager(const DockMetricsManager&) = delete;
  DockMetricsManager& operator=(const DockMetricsManager&) = delete;
  ~DockMetricsManager() override;

  // DockStorageManager::Delegate: the next stored log.
  void UploadMetrics(std::unique_ptr<DockMetrics> metrics) override;
  // MessageRouter::Observer:
  void OnConnectionChange(ProtocolConnectionState state,
                          bool authenticated) override;
  // E2EMetricsTestInterface: sends a fresh usage-report ping through the
  // whole road, while the tablet is there to take it.
  void InvokeE2EMetricsTest() override;

  // The tablet's acknowledgement of a log.
  void OnMetricsStatus(dock_proto::DockRequest request);
  void OnMetricsSent(uint64_t index, const std::string& request_id,
                     uint64_t sequence_number, bool success);
  void OnUploadTimeout(uint64_t index);
  // Stops the store's pass and, when |enabled|, starts a new one.
  void ChangeUploadingState(bool enabled);

  MetricsServiceOffline* metrics_service_for_testing() {
    return metrics_service_.get();
  }
  DockStorageManager* storage_for_testing() { return storage_.get(); }

 private:
  bool OnOwnSequence() const;

  bool uploading_ = false;
  std::optional<uint64_t> pending_index_;
  MessageRouter* const router_;
  const base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  // Everything the metrics service uses is declared before it, so that it
  // goes first.
  std::unique_ptr<SystemProperties> system_properties_;
  std::unique_ptr<OfflineMetricsDelegate> metrics_delegate_;
  std::unique_ptr<PrefService> metrics_prefs_;
  std::unique_ptr<DockStorageManager> storage_;
  std::unique_ptr<MetricsServiceOffline> metrics_service_;
  base::OneShotTimer upload_timer_;
  base::WeakPtr<DockMetricsManager> weak_this_;
  base::WeakPtrFactory<DockMetricsManager> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_METRICS_UPLOAD_DOCK_METRICS_MANAGER_H_
