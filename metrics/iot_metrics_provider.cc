/*
 * Adds the device's identity and its queued events to metrics logs. Hardware facts are read once
 * at construction and reused; the rest is fetched for each log. AddCurrentSessionData drains the
 * recorder into the log first and then fills in ids and device info on top. Two flags carry over
 * between logs: whether the device info has been reported and whether the cloud device id has been
 * found.
 */
#include "metrics/iot_metrics_provider.h"

#include <string>

#include "base/logging.h"
#include "base/time/time.h"
#include "components/metrics/iot_metrics_service_client.h"
#include "components/metrics/offline_metrics_delegate.h"
#include "components/prefs/pref_service.h"
#include "device/clock_source/log_util.h"
#include "metrics/metrics_pref_names.h"
#include "metrics/service_metrics_recorder.h"
#include "protos/metrics/usage_metrics_log.pb.h"
#include "service_base/metrics_hashes.h"
#include "service_base/system_properties.h"
#include "shlib/sys_info/quillo_sys_info.h"

namespace ondrel {
namespace {

HardwareInfo ReadHardwareFacts(OfflineMetricsDelegate* delegate,
                               SystemProperties* properties) {
  if (delegate->ShouldReportEphemeralId()) {
    LOG(INFO) << "Ephemeral ID value : "
              << PiiForLog(std::to_string(properties->GetTamselOperationalId()))
              << ", sent to KPX backend.";
  }
  return ReadHardwareInfo(properties, GetHardwareInfoFilePath());
}

}  // namespace

// The hardware facts are read inside the initializer list, so delegate and properties must already
// be usable when the provider is built.
IotMetricsProvider::IotMetricsProvider(QuilloSysInfo* sys_info,
                                       SystemProperties* properties,
                                       OfflineMetricsDelegate* delegate,
                                       PrefService* prefs,
                                       ServiceMetricsRecorder* recorder,
                                       IotMetricsServiceClient* client)
    : sys_info_(sys_info),
      properties_(properties),
      delegate_(delegate),
      prefs_(prefs),
      recorder_(recorder),
      client_(client),
      hardware_(ReadHardwareFacts(delegate, properties)) {}

IotMetricsProvider::~IotMetricsProvider() = default;

void IotMetricsProvider::FillSystemProfile(
    metrics::SystemProfileProto* profile) {
  profile->mutable_hardware()->set_hardware_kind(sys_info_->GetProductName());
}

void IotMetricsProvider::AddCurrentSessionData(
    metrics::GlentUserMetricsExtension* log) {
  // One reading of the clock serves both the heartbeat and the daily refresh check, so the two
  // cannot disagree.
  const base::Time now = base::Time::Now();
  // Every log carries one heartbeat taken at its closing.
  recorder_->RecordActionWithValue(kHeartbeatEvent, now.ToJavaTime(),
                                   EventSource::Own());
  ::metrics::QuilloLogsProto* logs = log->mutable_quillo_logs();
  // Swap replaces whatever the log's quillo part held, so every field set below has to come after
  // it. The heartbeat must be recorded before it, or it would wait for the next log.
  logs->Swap(recorder_->TakeQuilloLogs().get());

  if (delegate_->ShouldReportCloudDeviceId())
    FillCloudDeviceId(logs);
  // Checked after the cloud id step, which may just have cleared the flag; in the other order the
  // device info would follow one log late.
  if (!device_info_reported_ || IsInDailyRefreshWindow(now)) {
    FillDeviceInfo(logs);
    device_info_reported_ = true;
  }
  logs->set_client_id_hash(HashMetricName(client_->GetClientId()));
  if (delegate_->ShouldReportEphemeralId())
    logs->set_ephemeral_id(properties_->GetTamselOperationalId());
  logs->set_virtual_track_hash(HashToUint32(properties_->GetVirtualTrack()));
}

void IotMetricsProvider::FillCloudDeviceId(::metrics::QuilloLogsProto* logs) {
  // Once found, the id is not looked up again by this object; while the preference is empty, each
  // call tries anew.
  if (cloud_device_id_found_)
    return;
  const std::string id = prefs_->GetString(kCloudDeviceIdPref);
  if (id.empty()) {
    LOG(WARNING) << "Cloud device id is empty.";
    return;
  }
  LOG(INFO) << "Cloud device id : " << PiiForLog(id);
  logs->mutable_device_mutable_info()->set_cloud_device_id(id);
  cloud_device_id_found_ = true;
  // The identity goes out again with the id, in this same log.
  device_info_reported_ = false;
}

// The free function needs its full qualification, since the plain name would find this member
// instead.
void IotMetricsProvider::FillDeviceInfo(::metrics::QuilloLogsProto* logs) {
  ::ondrel::FillDeviceInfo(sys_info_, hardware_, logs);
  if (delegate_->ShouldReportCloudDeviceId())
    FillCloudDeviceId(logs);
}

}  // namespace ondrel
