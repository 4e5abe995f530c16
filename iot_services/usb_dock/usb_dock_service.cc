/*
 * Assembles the dock service and ties its life to the link with dockd. The constructor builds one
 * router over the dockd connector and hands it, with the shared metrics logger, system information
 * and preference factory, to the components that need them as raw pointers. Its body then
 * registers the service with the connector, starts the router and docking manager, and makes the
 * last connections between components. Destruction runs the other way: the crash uploader ends and
 * the router stops while the other members still exist. In between, reset events go to the
 * earcons, and a lost broker connection leads to a new registration.
 */
#include "iot_services/usb_dock/usb_dock_service.h"

#include <utility>

#include "base/check.h"
#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/task/thread_pool.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "iot_services/cli/mojom/cli.mojom.h"
#include "iot_services/common/switch_value.h"
#include "iot_services/metrics/metrics_logger.h"
#include "iot_services/usb_dock/link/dockd_connector_impl.h"
#include "service_base/device_info.h"
#include "service_base/path_provider.h"

namespace ondrel {
namespace {

constexpr char kPrefsFileName[] = ".yarnet.conf";
// Off unless the switch is given. When it is off, the connection monitor is built with a null
// audio service, while earcons_ gets the real one either way.
constexpr char kEnableDockingEarconSwitch[] = "enable-docking-earcon";

// One preference file in the home directory for every component that keeps
// preferences. It is read on the main sequence when the first component
// asks; its writes (a whole file, synced) go to a pool sequence of their own
// so that they never stall the main one, and block the pool's shutdown so
// that what is pending at the exit is written.
std::unique_ptr<PrefServiceFactory> CreatePrefServiceFactory() {
  base::FilePath home;
  // There is no fallback location: if the path key does not resolve, the process ends here, before
  // any component can ask for preferences.
  CHECK(base::PathService::Get(kPathKeyHomeDir, &home))
      << "The dock service needs a home directory";
  const base::FilePath path = home.Append(kPrefsFileName);
  LOG(INFO) << "Loading prefs from " << path.value();
  auto factory = std::make_unique<PrefServiceFactory>();
  factory->SetUserPrefsFile(
      path, base::ThreadPool::CreateSequencedTaskRunner(
                {base::MayBlock(), base::TaskPriority::USER_VISIBLE,
                 base::TaskShutdownBehavior::BLOCK_SHUTDOWN}));
  return factory;
}

// |connector|, or the link to dockd's own socket.
std::unique_ptr<DockdConnector> CreateDockdConnector(
    std::unique_ptr<DockdConnector> connector) {
  // Logged for a supplied connector too. The process tests look for this line's absence to show
  // that a refused start built no dock service.
  LOG(INFO) << "Connecting to dockd";
  if (connector) return connector;
  return std::make_unique<DockdConnectorImpl>();
}

}  // namespace

// Declaring the moves leaves the type without copies, which suits the connector it owns: an
// Environment is handed over with std::move and is used for one service.
UsbDockService::Environment::Environment() = default;
UsbDockService::Environment::Environment(Environment&&) = default;
UsbDockService::Environment& UsbDockService::Environment::operator=(
    Environment&&) = default;
UsbDockService::Environment::~Environment() = default;

UsbDockService::UsbDockService(ExternalConnector* connector)
    : UsbDockService(connector, Environment()) {}

// Members are initialized in the order the header declares them, not the order of this list. Many
// take pointers to earlier ones, so moving a field in the header can pass on a pointer to
// something not yet constructed. The Unretained callbacks likewise rely on their targets being
// members of this same object.
UsbDockService::UsbDockService(ExternalConnector* connector,
                               Environment environment)
    : connector_(connector),
      dockd_connector_(
          CreateDockdConnector(std::move(environment.dockd_connector))),
      metrics_logger_(std::make_unique<MetricsLogger>(
          connector, MetricsBackend::kOffline, /*flush_on_destroy=*/false)),
      router_(dockd_connector_.get(), metrics_logger_.get()),
      audio_service_(AudioService::Create(
          &uevent_dispatcher_, metrics_logger_.get(), environment.audio)),
      sys_info_(CreateSysInfo()),
      system_properties_(CreateSystemProperties()),
      pref_factory_(CreatePrefServiceFactory()),
      usb_dock_config_(&router_, system_properties_.get(),
                       pref_factory_.get()),
      authentication_responder_(&router_, sys_info_.get(),
                                pref_factory_.get()),
      dcs_manager_(system_properties_.get()),
      dcs_responder_(&router_,
                     base::BindRepeating(&DcsManager::ApplyConfiguration,
                                         base::Unretained(&dcs_manager_))),
      dock_identity_responder_(&router_, sys_info_.get(),
                               system_properties_.get(), pref_factory_.get()),
      system_information_responder_(&router_, sys_info_.get()),
      docking_manager_(metrics_logger_.get()),
      reboot_policy_(&router_, docking_manager_.ObserveDockingState(),
                     audio_service_->ObserveUsbAudioState()),
      ota_reboot_broker_(&reboot_policy_),
      usb_dock_ota_(
          &router_, environment.ota_path, UsbDockOta::kMaxOtaSize,
          base::BindRepeating(&OtaRebootBroker::OnOtaReady,
                              base::Unretained(&ota_reboot_broker_)),
          base::BindRepeating(&OtaRebootBroker::IsOtaPending,
                              base::Unretained(&ota_reboot_broker_)),
          base::BindRepeating(&OtaRebootBroker::CancelPendingOta,
                              base::Unretained(&ota_reboot_broker_))),
      dock_metrics_manager_(bundle(), &router_, sys_info_.get(),
                            pref_factory_.get(), environment.metrics_directory),
      cli_handler_(&docking_manager_, &dock_metrics_manager_,
                   audio_service_.get()),
      power_observer_(std::make_unique<UsbDockPowerObserver>(
          connector, &docking_manager_, &router_, &reboot_policy_,
          audio_service_.get(), metrics_logger_.get())),
      earcons_(audio_service_.get()),
      connection_monitor_(
          metrics_logger_.get(), &router_,
          audio_service_->ObserveUsbAudioState(),
          docking_manager_.ObserveDockingState(),
          GetSwitchValueBoolean(kEnableDockingEarconSwitch, false)
              ? audio_service_.get()
              : nullptr),
      system_time_setter_(&router_) {
  // Both interfaces are added before RegisterService makes the name known, so a client that
  // connects right after registration finds them.
  AddInterface<iot::cli::mojom::Responder>(base::BindRepeating(
      &UsbDockCliHandler::AddReceiver, base::Unretained(&cli_handler_)));
  AddInterface<iot::usb_dock::mojom::UsbDockService>(base::BindRepeating(
      &UsbDockService::BindUsbDockService, base::Unretained(this)));
  // Kept as a member so that the callback, which holds an unretained |this|, stays subscribed no
  // longer than this object lives.
  broker_reset_subscription_ =
      connector_->AddConnectionErrorCallback(base::BindRepeating(
          &UsbDockService::OnBrokerConnectionReset, base::Unretained(this)));
  connector_->RegisterService(kUsbDockServiceName, this);

  // The components call one another directly, without locks, so the service has to be built on the
  // router's own sequence; on another one the process stops here.
  CHECK(router_.task_runner()->RunsTasksInCurrentSequence());
  // Started after the initializer list has built the responders, which were given the router in
  // their constructors, so what it delivers finds them in place.
  router_.Start();
  docking_manager_.Start();
  // Held by pointer, unlike most components here, so that the destructor can end it ahead of the
  // router it was given.
  crash_uploader_ = std::make_unique<CrashUploader>(&router_, sys_info_.get(),
                                                    &usb_dock_config_);
  // A configuration arrives through dcs_responder_, whose callback applies it to dcs_manager_; the
  // identity responder follows that manager from here on.
  dcs_manager_.AddObserver(&dock_identity_responder_);
  // The broker and the OTA component need each other. The OTA component takes callbacks bound to
  // the broker, so the broker is built first and gets its pointer back here, once both exist.
  ota_reboot_broker_.SetUsbDockOta(&usb_dock_ota_);
  earcons_.MaybePlayStartupEarcon(system_properties_.get(), &docking_manager_);
  LOG(INFO) << "UsbDockService initialized.";
}

// This body runs before any member is destroyed, which lets it choose the shutdown order instead
// of leaving it to the reverse order of declaration.
UsbDockService::~UsbDockService() {
  // The uploader goes first: it stops watching the dump directory and
  // ends its worker before the link it sends on is taken down.
  crash_uploader_.reset();
  // Every response still in flight fails while all responders exist.
  router_.Stop();
}

// Bound by UsbDockProcess as the callback of its reset observer; the state is passed on unchanged.
void UsbDockService::OnFdrEvent(int state) { earcons_.OnFdrEvent(state); }

void UsbDockService::BindUsbDockService(
    mojo::PendingReceiver<iot::usb_dock::mojom::UsbDockService> receiver) {
  // One object serves every client: each pipe is added to the set, so a new client does not
  // displace an earlier one.
  receivers_.Add(this, std::move(receiver));
}

void UsbDockService::OnBrokerConnectionReset() {
  LOG(WARNING) << "Mojo broker connection reset.";
  // The interfaces added in the constructor stay with this object, so after a reset just the name
  // has to be registered again.
  connector_->RegisterService(kUsbDockServiceName, this);
}

}  // namespace ondrel
