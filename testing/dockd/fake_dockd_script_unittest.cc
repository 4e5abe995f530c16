/*
 * Checks the script reader, the end of a run and the request builders that the steps use, by
 * calling them directly. The reader test only loads scripts, while another plays short scripts
 * under a mock clock and compares the whole transcript and the list of results. The last two look
 * at the messages built for OTA pushes and for each kind of request.
 */
#include "testing/dockd/fake_dockd_script.h"

#include <string>
#include <vector>

#include "base/functional/bind.h"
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
  // Each bad script is wrong in one way: 70000 does not fit 16 bits, 0G is not hex, and "turbo" is
  // no OTA option. Files such as /f need not exist, because only Load() is called and files are
  // read when a step runs.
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
      {"limit 100\nstatus a 1 3600\nauthenticate a 2 nonce\n"
       "set-time a 3 1700000000 Europe/Paris\nset-time a 4 0\n"
       "configure a 5 opted_in true\nconfigure a 6 vrd_id x\n"
       "feedback a 7 uuid\nota-push a 8 /f 4096 foreground fdr wrong-sha1\n"
       "dcs-push a 9 /f 16\nacknowledge-metrics on\n"
       "expect-reply a 1 REQUEST_FAILED Unable to set\n"
       "expect-event power_status_event POWER_MODE_NORMAL\n"
       "dockd-restart 300\n",
       nullptr},
      {"await-disconnection\nawait-disconnection 100\nrelease all nack\n"
       "ota-push a 1 /f 4096 unfinished\nrequest a 2 ota_halt\n"
       "expect-event-any metrics crash_count: 1\n"
       "expect-crash-file upload_file_minidump.dmp /f\n",
       nullptr},
      {"release some ack\n", "line 1: cannot read"},
      {"expect-crash-file upload_file_minidump.dmp\n", "line 1: cannot read"},
      {"ota-push a 1 /f 4096 turbo\n", "line 1: cannot read"},
      {"ota-push a 1 /f many\n", "line 1: cannot read"},
      {"expect-reply a 1 REQUEST_MAYBE\n", "line 1: cannot read"},
      {"configure a 1 opted_in maybe\n", "line 1: cannot read"},
      {"configure a 1 colour red\n", "line 1: cannot read"},
      {"set-time a 1 noon\n", "line 1: cannot read"},
      {"acknowledge-metrics sometimes\n", "line 1: cannot read"},
      // Steps of a program around the script are refused without it.
      {"dock\n", "line 1: cannot read \"dock\""},
  };
  // Made first so that it outlives the fakes and each script, which are destroyed before it.
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::MainThreadType::IO};
  FakeDockd dockd(nullptr);
  FakeTablet tablet(&dockd, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FakeDockdScript script(&dockd, &tablet, nullptr);
    std::string error;
    EXPECT_EQ(script.Load(c.text, &error), c.error == nullptr);
    if (c.error) {
      // Looks for a part of the message, so that a case can leave out the quoted line.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

// A wait that is settled (or times out) as soon as it starts ends the run
// where a longer one would: nothing after "quit" or a failure runs, and the
// run finishes once.
TEST(FakeDockdScriptTest, WaitSettledAtOnceEndsTheRunOnce) {
  const struct {
    const char* text;
    bool success;
    // Compared as a whole: a step run after the end would add a line.
    std::vector<std::string> transcript;
  } cases[] = {
      {"await-responses 0\nquit\nlink up\n",
       true,
       {"script: line 1: await-responses 0", "script: done"}},
      {"await-connection 0\nlink up\n",
       false,
       {"script: line 1: await-connection 0", "script: timed out waiting",
        "script: FAILED"}},
  };
  // Time is mocked, so the deadline of "await-connection 0" equals the time of its first check,
  // and no real time passes.
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Transcript transcript;
    FakeDockd dockd(&transcript);
    FakeTablet tablet(&dockd, &transcript);
    FakeDockdScript script(&dockd, &tablet, &transcript);
    std::string error;
    ASSERT_TRUE(script.Load(c.text, &error)) << error;
    // A list, not a flag, so that a second call of the callback shows up.
    std::vector<bool> results;
    script.Run(base::BindOnce([](std::vector<bool>* results,
                                 bool success) { results->push_back(success); },
                              &results));
    // Both runs should have ended inside Run(); this gives a poll left behind the chance to fire
    // and be seen.
    env.FastForwardUntilNoTasksRemain();
    EXPECT_EQ(results, std::vector<bool>{c.success});
    EXPECT_EQ(transcript.lines(), c.transcript);
  }
}

// Ten bytes in chunks of four give 4, 4 and 2 bytes, so three requests, the third marked as last.
// Unfinished leaves the first two, and neither of them is marked.
TEST(FakeDockdScriptTest, AnUnfinishedOtaTransferLeavesOutItsLastChunk) {
  const std::string image(10, 'i');
  for (bool unfinished : {false, true}) {
    SCOPED_TRACE(unfinished);
    OtaPushOptions options;
    options.unfinished = unfinished;
    const std::vector<dock_proto::DockRequest> requests =
        MakeOtaPushRequests("ota", 1, image, 4, options);
    ASSERT_EQ(requests.size(), unfinished ? 2u : 3u);
    bool last_chunk_sent = false;
    for (const dock_proto::DockRequest& request : requests) {
      dock_proto::DovrelDockRequest inner;
      ASSERT_TRUE(request.vendor_request().UnpackTo(&inner));
      last_chunk_sent = last_chunk_sent || inner.ota_push().last_chunk();
    }
    EXPECT_EQ(last_chunk_sent, !unfinished);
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
    // "foreign" and kinds without a vendor part are only checked for their id and number.
    if (request->has_vendor_request() && kind != "foreign") {
      dock_proto::DovrelDockRequest inner;
      EXPECT_TRUE(request->vendor_request().UnpackTo(&inner));
      EXPECT_NE(inner.request_case(),
                dock_proto::DovrelDockRequest::REQUEST_NOT_SET);
    }
  }
  // Valid() needs this empty result to refuse a step such as "request a 1 teleport".
  EXPECT_FALSE(MakeRequest("unknown", "id", 1).has_value());
}

}  // namespace
}  // namespace ondrel::testing
