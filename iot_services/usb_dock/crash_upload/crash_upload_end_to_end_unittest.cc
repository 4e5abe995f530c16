// The crash uploader and the feedback reporter with the real router and
// connector, the stand-in dockd and tablet over a real socket, and the
// directory watcher: what another crash writer adds, and the report the
// tablet asks for, reach the tablet and leave the directory.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/rand_util.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/crash_upload/crash_uploader.h"
#include "iot_services/usb_dock/crash_upload/test/crash_test_support.h"
#include "iot_services/usb_dock/link/dockd_connector_impl.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/fake_dockd_script.h"
#include "testing/dockd/fake_tablet.h"
#include "testing/dockd/transcript.h"

namespace ondrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fixture wires the real uploader, router and connector to a fake dockd in a temporary
// directory. Members are declared in the order they depend on each other: the task environment
// comes first and so is destroyed last, and the tablet follows the dockd and transcript it holds
// pointers to.
class CrashUploadEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing may connect before the fake dockd listens, so the socket is opened first. The router
    // is started last because the uploader registers as its observer in the constructor and so
    // sees the connection's state changes from the beginning.
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    const base::FilePath root = temp_dir_.GetPath();
    dump_dir_ = root.Append("minidumps");
    ASSERT_TRUE(dockd_.Listen(root.Append("dockd")));
    connector_ = std::make_unique<DockdConnectorImpl>(base::BindRepeating(
        &DockdConnectorImpl::ConnectToSocketAt, root.Append("dockd").value()));
    router_ = std::make_unique<MessageRouter>(connector_.get(), &metrics_);
    config_ = std::make_unique<test::DockConfigForTest>(root, router_.get(),
                                                        true, "client-9");
    CrashUploader::Paths paths;
    paths.dump_dir = dump_dir_;
    paths.report_dir = root.Append("reports");
    paths.dump_state_program = test::WriteFakeDumpState(root).program;
    uploader_ = std::make_unique<CrashUploader>(router_.get(), &sys_info_,
                                                config_->get(), paths, nullptr);
    router_->Start();
  }

  // The uploader goes first because it holds raw pointers to the router and the config. Its
  // destructor only posts the worker's shutdown and destruction, so the environment is run until
  // idle to let those finish before the rest is taken down.
  void TearDown() override {
    uploader_.reset();
    env_.RunUntilIdle();
    config_.reset();
    router_.reset();
    connector_.reset();
  }

  bool RunUntil(const std::function<bool()>& done) {
    return test::RunUntil(env_, done);
  }

  // The tablet keeps its responses for the whole test, so the result grows with each series and a
  // later series starts at a later index. Responses without a vendor part, such as plain answers
  // to requests, are left out.
  std::vector<std::string> CrashMessages() const {
    std::vector<std::string> lines;
    for (const dock_proto::DockResponse& response : tablet_.responses()) {
      if (response.has_vendor_response())
        lines.push_back(test::DescribeCrashMessage(response));
    }
    return lines;
  }

  // Joins the chunks in arrival order across all series. Two dumps sent under the same file name
  // would run together here; DeliveredDumps tells them apart.
  std::string Payloads(const std::string& filename) const {
    std::string payload;
    for (const dock_proto::DockResponse& response : tablet_.responses()) {
      dock_proto::DovrelDockResponse vendor;
      if (response.vendor_response().UnpackTo(&vendor) &&
          vendor.crash_file().filename() == filename) {
        payload += vendor.crash_file().payload();
      }
    }
    return payload;
  }

  // The link comes up and the tablet listens: the uploader watches.
  void StartListening() {
  ASSERT_TRUE(RunUntil([&] {
    return router_->protocol_connection_state_for_testing() ==
           ProtocolConnectionState::kConnected;
  }));
  // Listening makes the uploader run a first pass at once, and the watcher is armed only when that
  // pass has ended. Waiting for it here means that later changes in the directory are what start a
  // pass.
  tablet_.SendRequest(*testing::MakeRequest("listening", "l", 1));
  ASSERT_TRUE(RunUntil([&] { return uploader_->watching_for_testing(); }));
  }

  // The dump each series delivered, in the order the series began.
  std::vector<std::string> DeliveredDumps() const {
    std::vector<std::string> ids;
    std::map<std::string, std::string> dumps;
    for (const dock_proto::DockResponse& response : tablet_.responses()) {
      dock_proto::DovrelDockResponse vendor;
      if (!response.vendor_response().UnpackTo(&vendor)) continue;
      // The messages of one series share a response id, so the header fixes the order and the
      // chunks are gathered under the same id.
      if (vendor.has_crash_header()) ids.push_back(response.id());
      if (vendor.crash_file().filename() == "upload_file_minidump.dmp")
        dumps[response.id()] += vendor.crash_file().payload();
    }
    std::vector<std::string> delivered;
    // A series that had a header but no file of that name gives an empty string here, so it still
    // shows up in the result.
    for (const std::string& id : ids) delivered.push_back(dumps[id]);
    return delivered;
  }

  // Lists the crash writers' entries and lets the uploader's pass run to
  // its end.
  void UploadListed(const std::vector<DumpInfo>& entries) {
    // The entries are listed before the change delay is let run out, so a single pass takes all of
    // them.
    for (const DumpInfo& entry : entries) test::ListEntry(dump_dir_, entry);
    ASSERT_TRUE(
        RunUntil([&] { return uploader_->pass_scheduled_for_testing(); }));
    env_.FastForwardBy(CrashUploader::kChangeDelay);
    // An empty list alone does not prove that the pass is over. The watcher is dropped when a
    // change is seen and comes back after the pass, so both together mean that the next change
    // will be noticed.
    ASSERT_TRUE(RunUntil([&] {
      return test::ListedDumps(dump_dir_).empty() &&
             uploader_->watching_for_testing();
    }));
  }

  // With mock time the change delay passes by fast-forwarding instead of real waiting. The IO main
  // thread lets sockets and the file watcher work on the test's own thread.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  base::FilePath dump_dir_;
  testing::Transcript transcript_;
  testing::FakeDockd dockd_{&transcript_};
  testing::FakeTablet tablet_{&dockd_, &transcript_};
  FakeMetricsLogger metrics_;
  FakeQuilloSysInfo sys_info_;
  std::unique_ptr<DockdConnectorImpl> connector_;
  std::unique_ptr<MessageRouter> router_;
  std::unique_ptr<test::DockConfigForTest> config_;
  std::unique_ptr<CrashUploader> uploader_;
};

TEST_F(CrashUploadEndToEndTest, ADumpAndAFeedbackReportReachTheTablet) {
  ASSERT_NO_FATAL_FAILURE(StartListening());

  // Another crash writer leaves a dump with an attachment.
  const std::string dump = base::RandBytesAsString(1500000);
  ASSERT_TRUE(base::CreateDirectory(dump_dir_));
  // The files are written before the entry that names them is listed, because a pass removes files
  // that no entry lists and gives up an entry whose dump is missing.
  ASSERT_TRUE(base::WriteFile(dump_dir_.Append("7.dmp"), dump));
  ASSERT_TRUE(base::WriteFile(dump_dir_.Append("7.txt"), "attached"));
  test::ListEntry(dump_dir_,
                  test::CrashEntry(dump_dir_.Append("7.dmp").value(), "",
                                   {dump_dir_.Append("7.txt").value()}));
  ASSERT_TRUE(RunUntil([&] { return uploader_->pass_scheduled_for_testing(); }));
  env_.FastForwardBy(CrashUploader::kChangeDelay);
  // The dump is deleted while the pass still holds the lock and before the list is written back,
  // so the watcher's return is needed too before the list can be checked.
  ASSERT_TRUE(RunUntil([&] {
    return !base::PathExists(dump_dir_.Append("7.dmp")) &&
           uploader_->watching_for_testing();
  }));
  // The numbers count the messages within the series, and each file part is shown as offset+size.
  // The attachment goes ahead of the dump, and only the last message of the series carries
  // SUCCESS; the ones before it say MORE.
  EXPECT_THAT(CrashMessages(),
              ElementsAre("1 MORE header", "2 MORE attachment_0.txt 0+8 last",
                          "3 MORE upload_file_minidump.dmp 0+1047552",
                          "4 SUCCESS upload_file_minidump.dmp 1047552+452448 last"));
  EXPECT_EQ(Payloads("upload_file_minidump.dmp"), dump);
  EXPECT_EQ(Payloads("attachment_0.txt"), "attached");
  EXPECT_FALSE(base::PathExists(dump_dir_.Append("7.txt")));
  EXPECT_THAT(test::ListedDumps(dump_dir_), IsEmpty());

  // The tablet asks for a feedback report: accepted, made, listed, and
  // sent as the next series.
  tablet_.SendRequest(*testing::MakeRequest("feedback", "f", 2));
  // The reporter lists its report in the same dump directory, so the watcher schedules a pass just
  // as it does for a crash.
  ASSERT_TRUE(RunUntil([&] { return uploader_->pass_scheduled_for_testing(); }));
  // The list is read before the clock is moved on, while the pass is still waiting for its delay
  // and the entry is still there.
  const std::vector<DumpInfo> listed = test::ListedEntries(dump_dir_);
  ASSERT_EQ(listed.size(), 1u);
  const base::FilePath report(listed[0].dump());
  EXPECT_TRUE(base::PathExists(report));
  env_.FastForwardBy(CrashUploader::kChangeDelay);
  ASSERT_TRUE(RunUntil([&] {
    return !base::PathExists(report) && uploader_->watching_for_testing();
  }));
  const std::vector<std::string> messages = CrashMessages();
  // Four messages from the first series and two from this one. The numbering starts again at 1,
  // and the size of the compressed report is not fixed, so only the text up to its offset is
  // compared.
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[4], "1 MORE header");
  EXPECT_THAT(messages[5], ::testing::StartsWith(
                               "2 SUCCESS upload_file_minidump.txt.gz 0+"));
  EXPECT_THAT(test::ListedDumps(dump_dir_), IsEmpty());

  EXPECT_EQ(tablet_.unanswered_requests(), 0u);
  EXPECT_THAT(tablet_.problems(), IsEmpty());
}

// A crash writer's entry whose log names the next entry's dump leaves that
// dump to its own entry: both reach the tablet whole, each under its own
// header, and a later crash goes the same way.
TEST_F(CrashUploadEndToEndTest, AnEntryLeavesAnotherEntrysDump) {
  ASSERT_NO_FATAL_FAILURE(StartListening());

  ASSERT_TRUE(base::CreateDirectory(dump_dir_));
  // Writes a file into the dump directory and returns its full path, ready to be put into an
  // entry.
  const auto write = [&](const std::string& name, const std::string& content) {
    EXPECT_TRUE(base::WriteFile(dump_dir_.Append(name), content));
    return dump_dir_.Append(name).value();
  };
  const std::string one = base::RandBytesAsString(1200000);
  const std::string two = base::RandBytesAsString(1100000);
  // This entry's log is the second entry's dump. Deleting the log after the first upload would
  // leave the second entry with nothing to send.
  DumpInfo first = test::CrashEntry(write("1.dmp", one), write("2.dmp", two));
  MinidumpParams params = first.params();
  // The name tells the two headers apart; the second entry keeps the default "dockhost". The
  // parameters are a copy, so the entry is built again from them.
  params.exec_name = "first";
  first = DumpInfo(first.dump(), first.logfile(), first.dump_time(), params);
  // 2.dmp was already written for the first entry, so only its path is named here.
  const DumpInfo second =
      test::CrashEntry(dump_dir_.Append("2.dmp").value(), "",
                       {write("2.txt", "attached to the second")});
  UploadListed({first, second});
  // Both dumps are larger than one message: 1200000 is 1047552+152448 and 1100000 is
  // 1047552+52448. Each must be put together again from its own series alone.
  EXPECT_THAT(DeliveredDumps(), ElementsAre(one, two));
  // Payloads joins all series, so an exact match also shows that the first entry sent no
  // attachment.
  EXPECT_EQ(Payloads("attachment_0.txt"), "attached to the second");
  std::vector<std::string> exec_names;
  for (const dock_proto::DockResponse& response : tablet_.responses()) {
    dock_proto::DovrelDockResponse vendor;
    if (response.vendor_response().UnpackTo(&vendor) &&
        vendor.has_crash_header()) {
      exec_names.push_back(vendor.crash_header().parameters().at("exec_name"));
    }
  }
  EXPECT_THAT(exec_names, ElementsAre("first", "dockhost"));
  for (const char* name : {"1.dmp", "2.dmp", "2.txt"})
    EXPECT_FALSE(base::PathExists(dump_dir_.Append(name))) << name;

  const std::string three = base::RandBytesAsString(3000);
  UploadListed({test::CrashEntry(write("3.dmp", three))});
  EXPECT_THAT(DeliveredDumps(), ElementsAre(one, two, three));
  EXPECT_FALSE(base::PathExists(dump_dir_.Append("3.dmp")));
  // The worker counts an entry when it starts on it and takes the count back if the upload fails,
  // so three delivered entries leave exactly three.
  EXPECT_EQ(test::CountedUploads(dump_dir_), 3);
  EXPECT_EQ(tablet_.unanswered_requests(), 0u);
  EXPECT_THAT(tablet_.problems(), IsEmpty());
}

}  // namespace
}  // namespace ondrel
