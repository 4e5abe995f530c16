/*
 * Connects the metrics service to the device: it answers the service's questions about version,
 * channel, locale and uploads, and owns the client state, the service and the sample sender.
 * Initialize() builds these in that order, since the service needs the state and the sender needs
 * a provider made with the service. The client id read from the system properties can serve as a
 * backup for the stored one, and the id in use is written back there. If no client state can be
 * had, the service and the sender stay null, and the methods here allow for that.
 */
#include "metrics/metrics_service_client_impl.h"

#include <unicode/locid.h>

#include <utility>

#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/metrics/user_metrics.h"
#include "base/strings/string_number_conversions.h"
#include "base/task/single_thread_task_runner.h"
#include "base/uuid.h"
#include "components/metrics/client_state_manager.h"
#include "components/metrics/metrics_service.h"
#include "components/metrics/offline_metrics_delegate.h"
#include "components/prefs/pref_service.h"
#include "device/clock_source/log_util.h"
#include "metrics/dock_storage_manager.h"
#include "metrics/iot_metrics_provider.h"
#include "metrics/iot_stability_provider.h"
#include "metrics/local_metrics_saver.h"
#include "metrics/metrics_pref_names.h"
#include "metrics/metrics_recorder_impl.h"
#include "service_base/system_properties.h"

namespace ondrel {
namespace {

constexpr char kVersionPrefix[] = "92.0.4515.0";

metrics::SystemProfileProto::Channel ChannelOfTrack(const std::string& track) {
  using Proto = metrics::SystemProfileProto;
  static constexpr struct {
    const char* track;
    Proto::Channel channel;
  } kChannels[] = {
      {"canary-channel", Proto::CHANNEL_CANARY},
      {"dev-channel", Proto::CHANNEL_DEV},
      {"developer-channel", Proto::CHANNEL_DEV},
      {"beta-channel", Proto::CHANNEL_BETA},
      {"dogfood-channel", Proto::CHANNEL_BETA},
      {"stable-channel", Proto::CHANNEL_STABLE},
  };
  // Kept apart from an unlisted track, because VersionText() marks a version of unknown channel as
  // "-devel".
  if (track.empty())
    return Proto::CHANNEL_UNKNOWN;
  for (const auto& entry : kChannels) {
    if (track == entry.track)
      return entry.channel;
  }
  // A track that is set but not listed counts as beta; the match is exact, so "stable" alone lands
  // here too.
  return Proto::CHANNEL_BETA;
}

}  // namespace

// The platform's client id is read once, here. Initialize() later overwrites the property, while
// LoadIdBackup() goes on using the value found at construction.
MetricsServiceClientImpl::MetricsServiceClientImpl(
    base::TimeDelta upload_interval, PrefService* prefs,
    QuilloSysInfo* sys_info, SystemProperties* properties,
    OfflineMetricsDelegate* delegate, DockStorageManager* storage,
    NetworkUploaderFactory network_uploaders)
    : upload_interval_(upload_interval),
      prefs_(prefs),
      platform_client_id_(properties->GetClientId()),
      storage_(storage),
      task_runner_(base::SequencedTaskRunner::GetCurrentDefault()),
      sys_info_(sys_info),
      properties_(properties),
      delegate_(delegate),
      network_uploaders_(std::move(network_uploaders)) {
  LOG(INFO) << "System property metrics client_id :"
            << PiiForLog(platform_client_id_);
}

MetricsServiceClientImpl::~MetricsServiceClientImpl() {
  // Does nothing if Teardown() has already given the sender away. Otherwise it may outlive this
  // object on its own sequence, where it reaches the recorder and the stability provider only
  // through weak pointers.
  MetricsSender::StopAndDestroy(std::move(sender_));
  // The service was given a raw pointer to the client state, so it has to go first.
  service_.reset();
  client_state_.reset();
}

MetricsService* MetricsServiceClientImpl::Service() { return service_.get(); }

void MetricsServiceClientImpl::SetClientId(const std::string& client_id) {
  client_id_ = client_id;
  LOG(INFO) << "Metrics client ID set: " << PiiForLog(client_id);
}

int32_t MetricsServiceClientImpl::ProductCode() { return kProductCode; }

std::string MetricsServiceClientImpl::Locale() {
  const icu::Locale& locale = icu::Locale::getDefault();
  std::string name = locale.getLanguage();
  const std::string country = locale.getCountry();
  // Language "en" with country "US" gives "en-US"; without a country it stays "en".
  if (!country.empty())
    name += "-" + country;
  return name;
}

bool MetricsServiceClientImpl::BrandText(std::string* brand) { return false; }

metrics::SystemProfileProto::Channel MetricsServiceClientImpl::Channel() {
  return ChannelOfTrack(properties_->GetReleaseTrack());
}

bool MetricsServiceClientImpl::IsExtendedStable() { return false; }

std::string MetricsServiceClientImpl::VersionText() {
  int build = 0;
  // StringToInt() can leave a partial value behind when it fails, as 12 for "12x", so the result
  // is set back to 0.
  if (!base::StringToInt(kBuildNumber, &build))
    build = 0;
  std::string version =
      std::string(kVersionPrefix) + "-K" + base::NumberToString(build);
  // Build 1234 on "stable-channel" gives "92.0.4515.0-K1234". A build number that does not parse
  // gives "92.0.4515.0-K0-devel", whatever the channel.
  if (Channel() == metrics::SystemProfileProto::CHANNEL_UNKNOWN || build <= 0)
    version += "-devel";
  return version;
}

void MetricsServiceClientImpl::CollectFinalData(base::OnceClosure done) {
  // There is nothing to wait for, so |done| runs before this returns.
  std::move(done).Run();
}

url::Url MetricsServiceClientImpl::GetServerUrl() {
  const base::CommandLine& command_line =
      base::CommandLine::ForCurrentProcessOrEmpty();
  if (command_line.HasSwitch(kOverrideUploadUrlSwitch)) {
    return url::Url(command_line.GetSwitchValueASCII(kOverrideUploadUrlSwitch));
  }
  return MetricsServiceClient::GetServerUrl();
}

std::unique_ptr<LogUploader> MetricsServiceClientImpl::MakeUploader(
    const url::Url& server_url, const url::Url& insecure_server_url,
    std::string_view mime_type, int service_kind,
    UploadCompleteCallback on_upload_complete) {
  // Asked for each new uploader and before the network factory, so saving locally wins even where
  // a factory was given. With neither, the result is null.
  if (delegate_->ShouldSaveLogsLocally()) {
    return std::make_unique<LocalMetricsSaver>(storage_,
                                               std::move(on_upload_complete));
  }
  if (!network_uploaders_)
    return nullptr;
  return network_uploaders_.Run(server_url, insecure_server_url, mime_type,
                                service_kind, std::move(on_upload_complete));
}

size_t MetricsServiceClientImpl::RoomForOtherProcesses() {
  if (!storage_) return MetricsServiceClient::RoomForOtherProcesses();
  return static_cast<size_t>(storage_->RoomForOtherProcesses());
}

base::TimeDelta MetricsServiceClientImpl::StandardUploadInterval() {
  return upload_interval_;
}

bool MetricsServiceClientImpl::StartsFast() { return true; }

void MetricsServiceClientImpl::Initialize(MetricsRecorderImpl* recorder) {
  // Unretained() relies on this object owning the client state, which the destructor drops before
  // the members go.
  client_state_ = ClientStateManager::Create(
      prefs_, this, /*backup_key=*/"", base::DoNothing(),
      base::BindRepeating(&MetricsServiceClientImpl::LoadIdBackup,
                          base::Unretained(this)));
  if (!client_state_) {
    // Only one metrics stack may run in a process.
    LOG(ERROR) << "Another metrics client runs in this process; metrics are "
                  "not recorded by this one.";
    return;
  }
  service_ = std::make_unique<MetricsService>(client_state_.get(), this,
                                              prefs_);
  // Must come before client_id() is read, so that there is an id to pass on.
  client_state_->EnsureClientIdentity();
  SetClientId(client_state_->client_id());
  service_->MarkRunning();
  base::SetRecordActionTaskRunner(
      base::SingleThreadTaskRunner::GetCurrentDefault());

  auto stability = std::make_unique<IotStabilityProvider>(service_.get(),
                                                          prefs_);
  // The weak pointer has to be taken before the provider is moved into the service, which owns it
  // from then on; |stability| is null after that.
  sender_ = std::make_unique<MetricsSender>(
      recorder->GetWeakPtr(), recorder->peer_histograms(),
      stability->GetWeakPtr(), samples_file_);
  service_->AddProvider(std::move(stability));
  service_->AddProvider(std::make_unique<IotMetricsProvider>(
      sys_info_, properties_, delegate_, prefs_, recorder, this));
  service_->InitializeRecording();

  // The next start reads this property in the constructor, and LoadIdBackup() can then offer the
  // same id again.
  properties_->SetClientId(client_id_);
  LOG(INFO) << "System propery metrics client_id set to "
            << PiiForLog(client_id_);
  if (IsReportingAllowed())
    service_->Start();
  // Not tied to reporting: the sample file is read and emptied even while the service is not
  // started.
  sender_->ScheduleCollection();
}

std::optional<ClientIdBackup> MetricsServiceClientImpl::LoadIdBackup() {
  backup_asked_ = true;
  // Comes before the platform's id is looked at, so a legacy device gets a random id even if that
  // one is valid. Setting the pref closes this branch for later calls.
  if (!prefs_->GetBoolean(kIsNewClientIdPref) &&
      !prefs_->GetString(kLegacyClientIdPref).empty()) {
    // A device that had an id of the earlier software gets a new one, once.
    prefs_->SetBoolean(kIsNewClientIdPref, true);
    ClientIdBackup backup;
    backup.client_id = base::Uuid::GenerateRandomV4().AsLowercaseString();
    return backup;
  }
  // Case is ignored in the check, but the id is handed on exactly as the platform spelled it.
  if (base::Uuid::ParseCaseInsensitive(platform_client_id_).is_valid()) {
    ClientIdBackup backup;
    backup.client_id = platform_client_id_;
    return backup;
  }
  if (platform_client_id_.empty()) {
    LOG(WARNING) << "Empty client id from platform, assuming this is the "
                    "first boot up of a new device.";
  } else {
    LOG(ERROR) << "Invalid client id from platform: "
               << PiiForLog(platform_client_id_) << " from platform.";
  }
  // Without a backup, the choice of an id is left to the client state.
  return std::nullopt;
}

void MetricsServiceClientImpl::Teardown() {
  if (service_)
    service_->MarkCleanShutdown();
  // Leaves |sender_| null, so GetMetricsSender() returns null from here on. The service is stopped
  // but kept until the destructor, so Service() stays usable.
  MetricsSender::StopAndDestroy(std::move(sender_));
  if (service_)
    service_->Stop();
}

void MetricsServiceClientImpl::OnEventRecorded() {
  if (service_ && service_->recording_active())
    service_->SetIdle(false);
}

void MetricsServiceClientImpl::EnableMetricsService(bool enabled) {
  if (!task_runner_->RunsTasksInCurrentSequence()) {
    // The weak pointer drops the request if this object is destroyed before the task runs.
    task_runner_->PostTask(
        base::Location("EnableMetricsService"),
        base::BindOnce(&MetricsServiceClientImpl::EnableMetricsService,
                       weak_factory_.GetWeakPtr(), enabled));
    return;
  }
  // A request that comes before Initialize() is not remembered; Initialize() makes its own check
  // of whether to start.
  if (!service_)
    return;
  if (enabled) {
    service_->Start();
  } else {
    service_->Stop();
  }
}

std::string MetricsServiceClientImpl::GetClientId() { return client_id_; }

MetricsSender* MetricsServiceClientImpl::GetMetricsSender() {
  return sender_.get();
}

bool MetricsServiceClientImpl::IsReportingEnabled() {
  // The delegate's decision outranks the user's opt-in: once it has one, reporting is on only if
  // forced, even where the pref is true.
  if (delegate_->HasReportingDecision())
    return delegate_->IsReportingForced();
  return prefs_->GetBoolean(kMetricsOptInPref);
}

}  // namespace ondrel
