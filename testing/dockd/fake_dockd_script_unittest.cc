#include "testing/dockd/fake_dockd_script.h"

#include <string>

#include "base/test/task_environment.h"
#include "gtest/gtest.h"
#include "protos/dovrel_dock.pb.h"

namespace ondrel::testing {
namespace {

TEST(FakeDockdScriptTest, ReadsScriptsAndNamesTheFirstBadLine) {
  struct Case {
    const char* text;
    const char* error;  // nullptr when the script is good
  };
  const Case cases[] = {
      {"# comment\n\nwait 5\nlink up\nlink 7\nrequest - 1 status\n"
       "stream 0A0B\npacket 6747\nanswer 3 nack\ndefault-answer withhold\n"
       "release 3 ack\nawait-responses 2 100\ndrop\nexpect-no-problems\nquit\n",
       nullptr},
      {"wait\n", "line 1: cannot read \"wait\""},
      {"link up\nlink sideways\n", "line 2: cannot read \"link sideways\""},
      {"request a 1 teleport\n", "line 1: cannot read"},
      {"stream 0G\n", "line 1: cannot read"},
      {"answer 70000 ack\n", "line 1: cannot read"},
      {"fly\n", "line 1: cannot read \"fly\""},
  };
  base::test::TaskEnvironment env{base::test::TaskEnvironment::MainThreadType::IO};
  FakeDockd dockd(nullptr);
  FakeTablet tablet(&dockd, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FakeDockdScript script(&dockd, &tablet, nullptr);
    std::string error;
    EXPECT_EQ(script.Load(c.text, &error), c.error == nullptr);
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(FakeDockdScriptTest, EveryRequestKindBuildsItsCase) {
  for (const std::string& kind : RequestKinds()) {
    SCOPED_TRACE(kind);
    const std::optional<dock_proto::DockRequest> request =
        MakeRequest(kind, "id", 4);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->request_id(), "id");
    EXPECT_EQ(request->sequence_number(), 4u);
    if (request->has_vendor_request() && kind != "foreign") {
      dock_proto::DovrelDockRequest inner;
      EXPECT_TRUE(request->vendor_request().UnpackTo(&inner));
      EXPECT_NE(inner.request_case(),
                dock_proto::DovrelDockRequest::REQUEST_NOT_SET);
    }
  }
  EXPECT_FALSE(MakeRequest("unknown", "id", 1).has_value());
}

}  // namespace
}  // namespace ondrel::testing
