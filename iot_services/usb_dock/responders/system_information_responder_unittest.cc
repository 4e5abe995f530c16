/*
 * Sends requests through the fixture's router and checks both the reply's content and the log
 * lines for failed sends. The first test takes the replies straight from Exchange. The logging
 * tests turn automatic acknowledgement off, so replies stay pending until the test completes them
 * or stops the connector. The burst test also moves the test clock to get past the log interval.
 */
#include "iot_services/usb_dock/responders/system_information_responder.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/responders/test/responder_test.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using test::Describe;

class SystemInformationResponderTest : public test::ResponderTest {
 protected:
  // Runs after responder_ has been constructed; the values still count because the responder reads
  // sys_info_ on each request, not when it is made.
  SystemInformationResponderTest() {
    sys_info_.system_build_number = "386727";
    sys_info_.product_name = "yarnet";
  }

  dock_proto::DockRequest Request(const std::string& id) {
    dock_proto::DockRequest request;
    request.set_request_id(id);
    request.set_sequence_number(4);
    // The request has no content of its own: calling the mutable accessor is enough to mark the
    // field as present.
    request.mutable_system_information_request();
    return request;
  }

  FakeQuilloSysInfo sys_info_;
  SystemInformationResponder responder_{router_.get(), &sys_info_};
};

TEST_F(SystemInformationResponderTest, AnswersWithBuildAndProduct) {
  std::vector<dock_proto::DockResponse> replies = Exchange(Request("i"));
  ASSERT_EQ(replies.size(), 1u);
  // The "i/4" is the request's id and the sequence number set in Request(), both carried over into
  // the reply.
  EXPECT_EQ(Describe(replies[0]), "i/4:REQUEST_SUCCESS");
  EXPECT_EQ(replies[0].system_information().platform_version(), "386727");
  EXPECT_EQ(replies[0].system_information().product(), "yarnet");
}

TEST_F(SystemInformationResponderTest, FailedDeliveryIsLogged) {
  set_auto_ack(false);
  base::test::ScopedLogCapture log;
  Exchange(Request("a\tb"));
  Exchange(Request("ok"));
  // Completion goes oldest first, so the failure falls on "a\tb" and the success on "ok".
  connector_.CompleteOldestSend(false);
  connector_.CompleteOldestSend(true);
  // The id's tab must appear as a backslash and a "t", so an id cannot break up the log line.
  EXPECT_THAT(testing_support::LogLines(log),
              ::testing::Contains("WARNING: The SystemInformation message "
                                  "failed to send. request_id=a\\tb"));
  EXPECT_THAT(testing_support::LogLines(log),
              ::testing::Not(
                  ::testing::Contains(::testing::HasSubstr("request_id=ok"))));
}

// A reset fails every pending reply at once (and dockd may refuse every
// frame): the failure lines of every responder share one line per 10 s,
// which counts those held back, and show a bounded part of each id.
TEST_F(SystemInformationResponderTest, FailuresInABurstShareOneBoundedLine) {
  set_auto_ack(false);
  base::test::ScopedLogCapture log;
  // Leaves room for a suffix of up to two digits, 0 to 49. The line that gets logged is the first
  // failure, whose suffix "0" is one digit: 254 + 1 gives the 255 bytes expected below.
  const std::string long_id(MessageRouter::kMaxRequestIdLength - 2, 'i');
  for (int i = 0; i < 50; ++i) Exchange(Request(long_id + std::to_string(i)));
  connector_.Stop();  // as the link's reset does
  std::vector<std::string> lines = testing_support::LogLines(log);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("failed to send") !=
                                   std::string::npos;
                          }),
            1);
  EXPECT_THAT(lines, ::testing::Contains(
                         "WARNING: The SystemInformation message failed to "
                         "send. request_id=" +
                         std::string(MessageRouter::kLoggedIdLength, 'i') +
                         "... (255 bytes)"));

  // After a full interval the next failure may log again. Of the 50 earlier failures one was
  // logged, so the new line reports the other 49.
  env_.FastForwardBy(MessageRouter::kSendFailureLogInterval);
  Exchange(Request("late"));
  connector_.Stop();
  lines = testing_support::LogLines(log);
  EXPECT_THAT(lines, ::testing::Contains(
                         "WARNING: The SystemInformation message failed to "
                         "send. request_id=late (49 more since the last "
                         "line)"));
}

}  // namespace
}  // namespace ondrel
