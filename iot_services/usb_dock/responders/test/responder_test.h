// A fixture for the tablet's request responders: the real message router
// over a fake dockd connector, started with the link up, so that a test
// plays the tablet's requests and reads the dock's replies as they would
// cross the link. Device properties and the preference file live in a
// temporary directory.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_RESPONDER_TEST_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_RESPONDER_TEST_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "components/prefs/pref_service_factory.h"
#include "gtest/gtest.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/link/dock_proto.h"
#include "iot_services/usb_dock/link/fake_dockd_connector.h"
#include "iot_services/usb_dock/link/message_router.h"

namespace ondrel::test {

// A vendor request carrying |inner|.
dock_proto::DockRequest VendorRequest(
    const std::string& id, uint64_t seq,
    const dock_proto::DovrelDockRequest& inner);
// A vendor request whose Any holds another message type.
dock_proto::DockRequest ForeignVendorRequest(const std::string& id,
                                             uint64_t seq);
// A vendor request whose Any names DovrelDockRequest but holds bytes that
// do not parse as one.
dock_proto::DockRequest BrokenVendorRequest(const std::string& id,
                                            uint64_t seq);

// "id/seq:TYPE" plus ":status" when the reply has a status message.
std::string Describe(const dock_proto::DockResponse& response);

// The DovrelDockResponse packed in |response|; empty when there is none.
dock_proto::DovrelDockResponse VendorResponseOf(
    const dock_proto::DockResponse& response);

class ResponderTest : public ::testing::Test {
 protected:
  ResponderTest();
  // With MAIN_THREAD_ONLY, threads the code under test starts (and the
  // thread pool) run their tasks on the test's thread.
  explicit ResponderTest(
      base::test::TaskEnvironment::ThreadingMode threading_mode);
  ~ResponderTest() override;

  // Plays |request| as the tablet's bytes; nothing runs yet.
  void Deliver(const dock_proto::DockRequest& request);
  // Delivers |request|, runs what is ready and returns the replies sent
  // since the last call.
  std::vector<dock_proto::DockResponse> Exchange(
      const dock_proto::DockRequest& request);
  // Runs what is ready and returns the replies sent since the last call.
  std::vector<dock_proto::DockResponse> TakeResponses();
  // As Exchange, but runs only the test's own sequence: it does not wait
  // for pool tasks (one may be blocked on purpose).
  std::vector<dock_proto::DockResponse> ExchangeOnMainSequence(
      const dock_proto::DockRequest& request);
  // Runs until a reply has been sent (replies made on other threads).
  dock_proto::DockResponse WaitForResponse();
  // Runs until |count| replies have been sent since the last call.
  std::vector<dock_proto::DockResponse> WaitForResponses(size_t count);

  // The stored device property; "<unset>" when it is not set.
  static std::string Property(const std::string& key);
  static void SetProperty(const std::string& key, const std::string& value);
  // The preference file as it is on disk; empty when there is none.
  std::string PrefFileText() const;

  // Sends are acknowledged (posted) unless this is set to false; then the
  // test completes them through connector_.
  void set_auto_ack(bool auto_ack) { connector_.auto_ack = auto_ack; }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  std::unique_ptr<base::ScopedEnvironmentVariableOverride> property_dir_;
  base::FilePath pref_file_;
  PrefServiceFactory pref_factory_;

  class Connector : public FakeDockdConnector {
   public:
    void Send(std::string data, SendDoneCallback done) override;
    bool auto_ack = true;
    base::RepeatingClosure on_send;
  };
  Connector connector_;
  FakeMetricsLogger metrics_;
  std::unique_ptr<MessageRouter> router_;

 private:
  // The replies sent since the last call.
  std::vector<dock_proto::DockResponse> FreshResponses();

  size_t responses_taken_ = 0;
};

}  // namespace ondrel::test

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_RESPONDER_TEST_H_
