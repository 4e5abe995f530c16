// A pushed claim template, whatever its text, with any private data and
// any cloud device id: the dock identity request that follows is answered
// (with a token, or refused when the claims would be too large) without
// harm, and in bounded time and memory. The input is the template, a NUL
// byte, the private data, a NUL byte and the cloud device id.
//
// No device key is installed, so no token is signed or cached: every
// request expands the template anew.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/check.h"
#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_executor.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "certificate/credential_prefs.h"
#include "certificate/test/scoped_default_credential_files.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "components/prefs/pref_service_factory.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/link/fake_dockd_connector.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "iot_services/usb_dock/responders/authentication_responder.h"
#include "iot_services/usb_dock/responders/dcs_manager.h"
#include "iot_services/usb_dock/responders/dock_identity_responder.h"
#include "platform/properties/property_store.h"
#include "protos/receiver_configuration.pb.h"
#include "service_base/system_properties.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/fuzz_scratch_dir.h"

namespace ondrel {
namespace {

// Acknowledges every send at once and only counts it, so that nothing
// piles up over millions of runs.
class Link : public FakeDockdConnector {
 public:
  void Send(std::string data, SendDoneCallback done) override {
    ++sends;
    base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE, base::BindOnce(std::move(done), true));
  }
  int sends = 0;
};

struct Dock {
  Dock() {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    const base::FilePath scratch =
        testing_support::MakeFuzzScratchDir("dock_identity_fuzzer");
    setenv(property_standin::kStoreDirVariable,
           scratch.Append("properties").value().c_str(), 1);
    // No credential files: the factory partition is an empty directory.
    credentials.PointAt(scratch);
    router.Start();
    link.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
    pref_factory.SetUserPrefsFile(scratch.Append(".yarnet.conf"),
                                  executor.task_runner());
    auto registry = base::MakeRefCounted<PrefRegistry>();
    registry->RegisterString(kCloudDeviceIdPref, "");
    prefs = pref_factory.Create(registry);
    dcs_manager = std::make_unique<DcsManager>(properties.get());
    identity = std::make_unique<DockIdentityResponder>(
        &router, &sys_info, properties.get(), &pref_factory);
    dcs_manager->AddObserver(identity.get());
  }

  // Pushes a configuration whose application holds the token settings.
  void Push(std::string_view claim_set_template,
            std::string_view private_data) {
    receiver::proto::BaseConfiguration config;
    config.mutable_device_configuration()->set_platform_settings("{}");
    receiver::proto::ApplicationConfig* app = config.add_application_configs();
    app->set_app_id(DockIdentityResponder::kAppId);
    receiver::proto::WhitelistInfo* whitelist = app->mutable_whitelist_info();
    whitelist->set_claim_set_template(std::string(claim_set_template));
    whitelist->set_private_data(std::string(private_data));
    whitelist->set_expiry_seconds(0);
    CHECK(dcs_manager->ApplyConfiguration(config));
  }

  // Asks for the identity and waits for the reply, which comes after a
  // trip through the signing thread.
  void RequestIdentity() {
    dock_proto::DovrelDockRequest inner;
    inner.mutable_dock_identity_request();
    dock_proto::DockRequest request;
    request.set_request_id("fuzz");
    request.set_sequence_number(1);
    request.mutable_vendor_request()->PackFrom(inner);
    const int before = link.sends;
    identity->HandleDockIdentityRequest(std::move(request));
    const base::TimeTicks give_up = base::TimeTicks::Now() + base::Seconds(20);
    while (link.sends == before) {
      CHECK(base::TimeTicks::Now() < give_up) << "no reply";
      base::RunLoop().RunUntilIdle();
      if (link.sends == before) base::PlatformThread::YieldCurrentThread();
    }
    base::RunLoop().RunUntilIdle();
  }

  base::SingleThreadTaskExecutor executor;
  test::ScopedDefaultCredentialFiles credentials;
  Link link;
  FakeMetricsLogger metrics;
  MessageRouter router{&link, &metrics};
  std::unique_ptr<SystemProperties> properties = CreateSystemProperties();
  PrefServiceFactory pref_factory;
  std::unique_ptr<PrefService> prefs;
  FakeQuilloSysInfo sys_info;
  std::unique_ptr<DcsManager> dcs_manager;
  std::unique_ptr<DockIdentityResponder> identity;
};

// The next NUL-separated part of |input|; the rest when there is no NUL.
std::string_view NextPart(std::string_view* input) {
  const size_t end = input->find('\0');
  const std::string_view part = input->substr(0, end);
  input->remove_prefix(end == std::string_view::npos ? input->size() : end + 1);
  return part;
}

}  // namespace
}  // namespace ondrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ondrel::Dock* dock = new ondrel::Dock();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view claim_set_template = ondrel::NextPart(&input);
  const std::string_view private_data = ondrel::NextPart(&input);
  dock->prefs->SetString(ondrel::kCloudDeviceIdPref, std::string(input));
  dock->Push(claim_set_template, private_data);
  dock->RequestIdentity();
  return 0;
}
