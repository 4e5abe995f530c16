// A dock with only what the identity responder needs, for the programs that
// drive it by itself (its fuzz target and benchmark): the router over a
// link that acknowledges every send, a configuration manager the responder
// observes, device properties and the preference file in a scratch
// directory, and no device key, so that no token is signed or cached and
// every request expands the template anew. Logging is off. One per
// process, made on a thread without a task executor.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_IDENTITY_DOCK_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_IDENTITY_DOCK_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/task/single_thread_task_executor.h"
#include "certificate/test/scoped_default_credential_files.h"
#include "components/prefs/pref_service.h"
#include "components/prefs/pref_service_factory.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/link/fake_dockd_connector.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "iot_services/usb_dock/responders/dcs_manager.h"
#include "iot_services/usb_dock/responders/dock_identity_responder.h"
#include "service_base/system_properties.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"

namespace ondrel::test {

class IdentityDock {
 public:
  // |name| names the scratch directory.
  explicit IdentityDock(const std::string& name);
  IdentityDock(const IdentityDock&) = delete;
  IdentityDock& operator=(const IdentityDock&) = delete;
  ~IdentityDock();

  // Pushes a configuration whose application holds the token settings (a
  // zero lifetime).
  void Push(std::string_view claim_set_template, std::string_view private_data);
  void SetCloudDeviceId(const std::string& id);
  // Asks for the identity and waits for the reply, which comes after a
  // trip through the signing thread.
  void RequestIdentity();

 private:
  // Acknowledges every send at once and only counts it, so that nothing
  // piles up over millions of requests.
  class Link : public FakeDockdConnector {
   public:
    void Send(std::string data, SendDoneCallback done) override;
    int sends = 0;
  };

  base::SingleThreadTaskExecutor executor_;
  ScopedDefaultCredentialFiles credentials_;
  Link link_;
  FakeMetricsLogger metrics_;
  MessageRouter router_{&link_, &metrics_};
  std::unique_ptr<SystemProperties> properties_;
  PrefServiceFactory pref_factory_;
  std::unique_ptr<PrefService> prefs_;
  FakeQuilloSysInfo sys_info_;
  std::unique_ptr<DcsManager> dcs_manager_;
  std::unique_ptr<DockIdentityResponder> identity_;
};

}  // namespace ondrel::test

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_IDENTITY_DOCK_H_
