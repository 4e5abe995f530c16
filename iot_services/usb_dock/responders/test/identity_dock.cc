/*
 * Wires an identity responder to a router, a configuration manager and preferences, and drives it
 * without a test framework. Push feeds the manager, which the responder observes; RequestIdentity
 * then calls the responder directly and watches the link's send counter for the reply. The
 * constructor's order matters, as the scratch paths must be set before the objects that use them
 * are made.
 */
#include "iot_services/usb_dock/responders/test/identity_dock.h"

#include <stdlib.h>

#include <utility>

#include "base/check.h"
#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "components/prefs/pref_registry.h"
#include "iot_services/usb_dock/responders/authentication_responder.h"
#include "platform/properties/property_store.h"
#include "protos/receiver_configuration.pb.h"
#include "testing/fuzz_scratch_dir.h"

namespace ondrel::test {

// Drops the data and posts the acknowledgement, so that done never runs inside the sender's own
// call.
void IdentityDock::Link::Send(std::string data, SendDoneCallback done) {
  ++sends;
  base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
      FROM_HERE, base::BindOnce(std::move(done), true));
}

IdentityDock::IdentityDock(const std::string& name) {
  logging::SetMinLogLevel(logging::LOGGING_FATAL);
  const base::FilePath scratch = testing_support::MakeFuzzScratchDir(name);
  // Must come before CreateSystemProperties, so that the properties are kept in the scratch
  // directory.
  setenv(property_standin::kStoreDirVariable,
         scratch.Append("properties").value().c_str(), 1);
  properties_ = CreateSystemProperties();
  // No credential files: the factory partition is an empty directory.
  credentials_.PointAt(scratch);
  router_.Start();
  link_.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
  pref_factory_.SetUserPrefsFile(scratch.Append(".yarnet.conf"),
                                 executor_.task_runner());
  auto registry = base::MakeRefCounted<PrefRegistry>();
  // The preference is registered, with an empty default, before the service is created from the
  // registry.
  registry->RegisterString(kCloudDeviceIdPref, "");
  prefs_ = pref_factory_.Create(registry);
  dcs_manager_ = std::make_unique<DcsManager>(properties_.get());
  identity_ = std::make_unique<DockIdentityResponder>(
      &router_, &sys_info_, properties_.get(), &pref_factory_);
  dcs_manager_->AddObserver(identity_.get());
}

// Members go in reverse order of declaration: identity_ first, then the manager it observes, and
// the router later.
IdentityDock::~IdentityDock() = default;

void IdentityDock::Push(std::string_view claim_set_template,
                        std::string_view private_data) {
  receiver::proto::BaseConfiguration config;
  config.mutable_device_configuration()->set_platform_settings("{}");
  receiver::proto::ApplicationConfig* app = config.add_application_configs();
  app->set_app_id(DockIdentityResponder::kAppId);
  receiver::proto::WhitelistInfo* whitelist = app->mutable_whitelist_info();
  whitelist->set_claim_set_template(std::string(claim_set_template));
  whitelist->set_private_data(std::string(private_data));
  whitelist->set_expiry_seconds(0);
  CHECK(dcs_manager_->ApplyConfiguration(config));
}

void IdentityDock::SetCloudDeviceId(const std::string& id) {
  prefs_->SetString(kCloudDeviceIdPref, id);
}

void IdentityDock::RequestIdentity() {
  dock_proto::DovrelDockRequest inner;
  // Calling the mutable accessor is enough to mark the field as present; the message itself stays
  // empty.
  inner.mutable_dock_identity_request();
  dock_proto::DockRequest request;
  request.set_request_id("identity");
  request.set_sequence_number(1);
  request.mutable_vendor_request()->PackFrom(inner);
  // Read before the call, so that a reply sent from within the handler is counted too.
  const int before = link_.sends;
  identity_->HandleDockIdentityRequest(std::move(request));
  const base::TimeTicks give_up = base::TimeTicks::Now() + base::Seconds(20);
  // RunUntilIdle returns once this thread has nothing to do, even if the signing thread is still
  // busy, so the loop polls and yields in between. After 20 seconds of real time the CHECK ends
  // the process.
  while (link_.sends == before) {
    CHECK(base::TimeTicks::Now() < give_up) << "no reply";
    base::RunLoop().RunUntilIdle();
    if (link_.sends == before) base::PlatformThread::YieldCurrentThread();
  }
  // Runs an acknowledgement that may still be queued, so it does not carry over into the next
  // request.
  base::RunLoop().RunUntilIdle();
}

}  // namespace ondrel::test
