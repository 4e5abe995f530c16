// The tablet's bytes through the router to the configuration, system
// information, time, OTA, configuration-push and dock identity responders
// and the reboot policy's status requests: any input is answered or
// refused without harm. Files go to a scratch directory; the clock is never
// set and nothing reboots. There is no device key: identity replies carry
// no token (they come back through the signing thread, so one may go out
// during a later input). dock_identity_fuzzer.cc fuzzes the pushed token
// templates themselves.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "certificate/test/scoped_default_credential_files.h"
#include "components/prefs/pref_service_factory.h"
#include "crash/linux/dump_directory.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/audio/usb_audio_state.h"
#include "iot_services/usb_dock/docking/docking_state.h"
#include "iot_services/usb_dock/link/fake_dockd_connector.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "iot_services/usb_dock/responders/dcs_manager.h"
#include "iot_services/usb_dock/responders/dcs_responder.h"
#include "iot_services/usb_dock/responders/dock_identity_responder.h"
#include "iot_services/usb_dock/responders/reboot_policy_impl.h"
#include "iot_services/usb_dock/responders/system_information_responder.h"
#include "iot_services/usb_dock/responders/system_time_setter.h"
#include "iot_services/usb_dock/responders/usb_dock_config.h"
#include "iot_services/usb_dock/responders/usb_dock_ota.h"
#include "platform/properties/property_store.h"
#include "service_base/observable.h"
#include "service_base/system_properties.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/fuzz_scratch_dir.h"

namespace ondrel {
namespace {

// Both overrides do nothing. The 0 from SetTimeOfDay is what SystemTimeSetter takes as success, so
// a date-and-time request still goes on to its zone and its reply.
class NoClock : public SystemTimeSetter::Delegate {
 public:
  int SetTimeOfDay(const timeval*, const struct timezone*) override {
    return 0;
  }
  void ResetTimezone() override {}
};

// Members are made top to bottom before the constructor body runs, and the body then builds the
// responders that the null pointers below wait for. A new member that takes another's address must
// be declared after it.
struct Dock {
  Dock() {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    const base::FilePath scratch =
        testing_support::MakeFuzzScratchDir("responders_fuzzer");
    setenv(property_standin::kStoreDirVariable,
           scratch.Append("properties").value().c_str(), 1);
    // Held in a named string because argv keeps only its c_str() pointer, which must stay valid
    // through CommandLine::Init.
    const std::string dump_switch = "--" + std::string(kMinidumpPathSwitch) +
                                    "=" + scratch.Append("minidumps").value();
    const char* argv[] = {"responders_fuzzer", dump_switch.c_str()};
    base::CommandLine::Init(2, argv);
    // No credential files: the factory partition is an empty directory.
    credentials.PointAt(scratch);
    router.Start();
    // The link is reported up once and no later step here reports it down, so successive inputs
    // arrive on the same connection.
    connector.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
    pref_factory.SetUserPrefsFile(scratch.Append(".yarnet.conf"),
                                  executor.task_runner());
    config = std::make_unique<UsbDockConfig>(&router, properties.get(),
                                             &pref_factory);
    information =
        std::make_unique<SystemInformationResponder>(&router, &sys_info);
    // The link and its temporary name both lie in the scratch directory, so a zone change replaces
    // only the scratch link. The zone database is the machine's own and is only looked up, which
    // lets real zone ids succeed.
    time = std::make_unique<SystemTimeSetter>(
        &router, scratch.Append("localtime"), scratch.Append("localtime2"),
        base::FilePath("/usr/share/zoneinfo/"), std::make_unique<NoClock>());
    // The callbacks are constants (do nothing, false, true), so UsbDockOta gets the same answers
    // whatever the input or the state left by earlier ones.
    ota = std::make_unique<UsbDockOta>(
        &router, scratch.Append("ota.zip"), 1024 * 1024, base::DoNothing(),
        base::BindRepeating([] { return false; }),
        base::BindRepeating([] { return true; }));
    dcs_manager = std::make_unique<DcsManager>(properties.get());
    // Unretained holds because dcs_manager is declared before dcs: members are destroyed in
    // reverse order, so the callback's target outlives the responder that holds it.
    dcs = std::make_unique<DcsResponder>(
        &router, base::BindRepeating(&DcsManager::ApplyConfiguration,
                                     base::Unretained(dcs_manager.get())));
    // Neither observable is ever given another value here, so the policy sees a docked device
    // without a sound card throughout.
    reboot_policy = std::make_unique<RebootPolicyImpl>(
        &router, docking.Observe(), audio.Observe());
    identity = std::make_unique<DockIdentityResponder>(
        &router, &sys_info, properties.get(), &pref_factory);
    // Makes a configuration that arrives through dcs reach the identity responder as well, as
    // ApplyConfiguration tells the manager's observers.
    dcs_manager->AddObserver(identity.get());
  }

  // Comes first so that this thread has a task runner before the router and the responders are
  // made; SystemTimeSetter and SystemInformationResponder CHECK that they are built on the
  // router's sequence.
  base::SingleThreadTaskExecutor executor;
  test::ScopedDefaultCredentialFiles credentials;
  FakeDockdConnector connector;
  FakeMetricsLogger metrics;
  // Takes the addresses of connector and metrics, so both must stay declared above it.
  MessageRouter router{&connector, &metrics};
  std::unique_ptr<SystemProperties> properties = CreateSystemProperties();
  PrefServiceFactory pref_factory;
  FakeQuilloSysInfo sys_info;
  std::unique_ptr<UsbDockConfig> config;
  std::unique_ptr<SystemInformationResponder> information;
  std::unique_ptr<SystemTimeSetter> time;
  std::unique_ptr<UsbDockOta> ota;
  std::unique_ptr<DcsManager> dcs_manager;
  std::unique_ptr<DcsResponder> dcs;
  Observable<DockingState> docking{DockingState::Docked};
  Observable<UsbAudioState> audio{UsbAudioState::kNoSoundCard};
  std::unique_ptr<RebootPolicyImpl> reboot_policy;
  std::unique_ptr<DockIdentityResponder> identity;
};

}  // namespace
}  // namespace ondrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and never deleted. Preferences, the applied configuration and the
  // zone link therefore carry over, and a failure may depend on inputs that ran before the one
  // reported.
  static ondrel::Dock* dock = new ondrel::Dock();
  // The explicit size keeps zero bytes inside the input, where a plain C string would end at the
  // first one.
  dock->connector.ReceiveData(
      std::string(reinterpret_cast<const char*>(data), size));
  // Runs the tasks the input posted to this thread before the sends are counted, so replies made
  // by such tasks are completed below too.
  base::RunLoop().RunUntilIdle();
  // The count is read again on each pass, so a send queued while another completes is also
  // finished and does not pile up for the next input.
  while (dock->connector.pending_sends() > 0) {
    dock->connector.CompleteOldestSend(true);
  }
  return 0;
}
