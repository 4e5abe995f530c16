/*
 * Drives a FeedbackReporter with requests from a fake router and a shell script in place of the
 * state-dump program, and checks the replies, the report files and the entries in the lock file. A
 * test delivers a request, lets the task environment run the worker, then takes the replies,
 * written as id/sequence:status. Flag files steer the script, and the directories carry what one
 * request leaves for the next. REQUEST_SUCCESS means that a request was accepted, not that a
 * report was made: it is sent even when the program then fails.
 */
#include "iot_services/usb_dock/crash_upload/feedback_reporter.h"

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "base/threading/platform_thread.h"
#include "base/time/time_override.h"
#include "crash/linux/dump_directory.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/crash_upload/test/crash_test_support.h"
#include "iot_services/usb_dock/link/test/fake_message_router.h"
#include "iot_services/usb_dock/responders/test/responder_test.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr RequestType kFeedbackType = 9;

class FeedbackReporterTest : public ::testing::Test {
 protected:
  // Only the parent of the report directory is made, and the dump directory is not made at all:
  // the reporter has to create the first itself, with mode 0700, and one test puts a plain file at
  // the path of the second.
  FeedbackReporterTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    const base::FilePath root = temp_dir_.GetPath();
    dump_dir_ = root.Append("minidumps");
    report_dir_ = root.Append("tmp/reports");
    CHECK(base::CreateDirectory(report_dir_.DirName()));
    const test::FakeDumpState dump_state = test::WriteFakeDumpState(root);
    program_ = dump_state.program;
    args_file_ = dump_state.args_file;
    fail_flag_ = dump_state.fail_flag;
    hold_flag_ = dump_state.hold_flag;
    reporter_ = std::make_unique<FeedbackReporter>(&router_, program_,
                                                   dump_dir_, report_dir_);
  }

  ~FeedbackReporterTest() override {
    // A held program would keep the report sequence busy for good.
    base::DeleteFile(hold_flag_);
    // The worker is destroyed by a task on its own sequence, so the environment has to run once
    // more while the router and the temporary directory still exist.
    reporter_.reset();
    env_.RunUntilIdle();
  }

  // Runs no tasks, so a test can tell a reply sent within this call from one that has to wait for
  // the worker.
  void Deliver(const std::string& uuid) {
    dock_proto::DovrelDockRequest inner;
    inner.mutable_feedback_request()->set_feedback_uuid(uuid);
    // Counted up before use, so the first request has id r1 and sequence number 1, and its reply
    // starts with r1/1.
    ++requests_;
    router_.Deliver(kFeedbackType,
                    test::VendorRequest("r" + std::to_string(requests_),
                                        requests_, inner));
  }

  // Delivers a feedback request with |uuid| as the router would, runs what
  // follows, and returns the replies.
  std::vector<std::string> Request(const std::string& uuid) {
    Deliver(uuid);
    env_.RunUntilIdle();
    return TakeReplies();
  }

  std::vector<std::string> TakeReplies() {
    std::vector<std::string> replies;
    // sent() keeps completed messages too, so the oldest pending one sits at size minus pending:
    // with 3 sent and 1 pending, index 2. Completing it lowers pending(), which ends the loop.
    while (router_.pending() > 0) {
      replies.push_back(test::Describe(router_.sent()[router_.sent().size() -
                                                      router_.pending()]));
      router_.Complete(true);
    }
    return replies;
  }

  // What the crash uploader does once the report is delivered.
  void Upload() {
    // The dump paths come from the lock file, so the files must be deleted before it is emptied.
    // The directory's lock is not taken here, so the worker must be idle.
    for (const DumpInfo& entry : test::ListedEntries(dump_dir_))
      base::DeleteFile(base::FilePath(entry.dump()));
    CHECK(base::WriteFile(dump_dir_.Append("lockfile"), ""));
  }

  std::vector<base::FilePath> Reports() {
    std::vector<base::FilePath> reports;
    // Not recursive. Names that start with a dot, as those of the reports do, are included.
    base::FileEnumerator files(report_dir_, false,
                               base::FileEnumerator::FILES);
    for (base::FilePath file = files.Next(); !file.empty(); file = files.Next())
      reports.push_back(file);
    return reports;
  }

  // Declared first so that it is destroyed last, after the router and the reporter that use its
  // sequences.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  base::FilePath dump_dir_, report_dir_, program_, args_file_, fail_flag_,
      hold_flag_;
  test::FakeMessageRouter router_;
  std::unique_ptr<FeedbackReporter> reporter_;
  int requests_ = 0;
};

TEST_F(FeedbackReporterTest, AReportIsMadeAndListed) {
  base::test::ScopedLogCapture log;
  EXPECT_THAT(Request("k=v"), ElementsAre("r1/1:REQUEST_SUCCESS"));

  const std::vector<base::FilePath> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = reports[0].value();
  EXPECT_THAT(report, StartsWith(report_dir_.Append(".org.ferrolit.dumpstate.")
                                     .value()));
  EXPECT_THAT(report, ::testing::EndsWith(".txt.gz"));
  std::string gzip;
  ASSERT_TRUE(base::ReadFileToString(reports[0], &gzip));
  // A gzip stream starts with these two bytes.
  EXPECT_EQ(gzip.substr(0, 2), "\x1f\x8b");
  // The fixture left this directory for the reporter to make, so the mode is the one the reporter
  // chose: access for the owner alone.
  int mode = 0;
  ASSERT_TRUE(base::GetPosixFilePermissions(report_dir_, &mode));
  EXPECT_EQ(mode & 0777, 0700);

  // Run with an argument vector, the prefix last.
  std::string args;
  ASSERT_TRUE(base::ReadFileToString(args_file_, &args));
  // The 7 characters cut off are ".txt.gz", which the program itself adds to the prefix it is
  // given.
  EXPECT_EQ(args, "-w\napi-request\n-z\n-o\n" +
                      report.substr(0, report.size() - 7) + "\n");

  const std::vector<DumpInfo> entries = test::ListedEntries(dump_dir_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].dump(), report);
  EXPECT_EQ(entries[0].logfile(), "");
  EXPECT_THAT(entries[0].attachments(), IsEmpty());
  EXPECT_EQ(entries[0].params().reason, "Feedback request");
  EXPECT_EQ(entries[0].params().extra_info, "k=v");
  EXPECT_EQ(entries[0].params().release_version, "3.72");
  EXPECT_EQ(entries[0].params().build_number, "386727");
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("INFO: Added feedback report to lockfile: " + report));
}

TEST_F(FeedbackReporterTest, States) {
  base::test::ScopedLogCapture log;
  EXPECT_THAT(Request("a"), ElementsAre("r1/1:REQUEST_SUCCESS"));
  EXPECT_EQ(test::ListedEntries(dump_dir_).size(), 1u);
  // Listed and not yet uploaded.
  EXPECT_THAT(Request("b"), ElementsAre("r2/2:REQUEST_FAILED"));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: Cannot generate new feedback when last feedback "
                       "is pending. State:3"));

  // Uploaded, and two requests in quick succession while another crash
  // writer holds the directory: the first waits for the lock to learn that
  // the directory has emptied; the second is refused at once.
  Upload();
  {
    // While this lock is held the worker cannot decide on c. The block has to end before
    // RunUntilIdle, which waits for the worker.
    DumpDirectoryLock other_writer(dump_dir_);
    ASSERT_TRUE(other_writer.Lock());
    log.Clear();
    Deliver("c");
    Deliver("d");
    // Only r4 is there, and no task of this sequence has run since Deliver, so d was refused
    // within the call while c is still undecided.
    EXPECT_THAT(TakeReplies(), ElementsAre("r4/4:REQUEST_FAILED"));
    EXPECT_THAT(testing_support::LogLines(log),
                Contains("ERROR: Cannot generate new feedback when last "
                         "feedback is pending. State:3"));
  }
  env_.RunUntilIdle();
  EXPECT_THAT(TakeReplies(), ElementsAre("r3/3:REQUEST_SUCCESS"));
  EXPECT_EQ(test::ListedEntries(dump_dir_)[0].params().extra_info, "c");

  // The report went, but an older crash dump still waits.
  Upload();
  // Nothing here writes 1.dmp itself: its entry in the lock file is enough for a refusal.
  test::ListEntry(dump_dir_, test::CrashEntry(dump_dir_.Append("1.dmp").value()));
  log.Clear();
  EXPECT_THAT(Request("e"), ElementsAre("r5/5:REQUEST_FAILED"));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains(::testing::EndsWith("State:3")));
  // A stray file counts too.
  ASSERT_TRUE(base::WriteFile(dump_dir_.Append("lockfile"), ""));
  // The lock file was emptied first, so this file alone is the cause of the next refusal.
  ASSERT_TRUE(base::WriteFile(dump_dir_.Append("stray"), "x"));
  EXPECT_THAT(Request("f"), ElementsAre("r6/6:REQUEST_FAILED"));
  ASSERT_TRUE(base::DeleteFile(dump_dir_.Append("stray")));
  // Accepted as soon as the stray file is gone, so the refusals of e and f left nothing behind
  // that blocks a later request.
  EXPECT_THAT(Request("g"), ElementsAre("r7/7:REQUEST_SUCCESS"));
}

// Requests that come while the state-dump program runs are refused at
// once, on the router's sequence: none waits for the program, and only the
// accepted one's feedback id went to the report sequence.
TEST_F(FeedbackReporterTest, RequestsDuringASlowDumpAreRefusedAtOnce) {
  // Must exist before the request is delivered, or the script could finish before the other
  // requests arrive.
  ASSERT_TRUE(base::WriteFile(hold_flag_, ""));
  base::test::ScopedLogCapture log;
  Deliver("accepted");
  // Real time: the program runs on a pool thread.
  const base::TimeTicks give_up =
      base::subtle::TimeTicksNowIgnoringOverride() + base::Seconds(30);
  // The script writes its arguments before it starts to wait, so this file shows that the program
  // is running.
  while (!base::PathExists(args_file_)) {
    ASSERT_LT(base::subtle::TimeTicksNowIgnoringOverride(), give_up);
    base::PlatformThread::Sleep(base::Milliseconds(10));
  }
  const std::string large(1 << 20, 'u');
  // 20 requests with an id of 1 MiB each. RunUntilIdle is not called before the replies are
  // checked, since it would wait for the held program.
  for (int i = 0; i < 20; ++i) Deliver(large);
  // 21 replies in order: r1 accepted, r2 to r21 refused.
  std::vector<std::string> expected = {"r1/1:REQUEST_SUCCESS"};
  for (int i = 2; i <= 21; ++i) {
    expected.push_back("r" + base::NumberToString(i) + "/" +
                       base::NumberToString(i) + ":REQUEST_FAILED");
  }
  EXPECT_EQ(TakeReplies(), expected);
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: Cannot generate new feedback when last feedback "
                       "is pending. State:1"));

  ASSERT_TRUE(base::DeleteFile(hold_flag_));
  // Returns once the released program has ended and its report is listed. That sends no second
  // reply to r1.
  env_.RunUntilIdle();
  EXPECT_THAT(TakeReplies(), IsEmpty());
  const std::vector<DumpInfo> entries = test::ListedEntries(dump_dir_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].params().extra_info, "accepted");
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(FeedbackReporterTest, TheStateDumpProgramFails) {
  // The script checks this flag before it writes a report, so it exits with status 1 and leaves
  // none.
  ASSERT_TRUE(base::WriteFile(fail_flag_, ""));
  base::test::ScopedLogCapture log;
  EXPECT_THAT(Request("a"), ElementsAre("r1/1:REQUEST_SUCCESS"));
  // The two spaces are part of the logged text and must match it. The log is where the failure
  // shows, as the reply had already been given.
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: Failed to  dump state: " + program_.value()));
  // Reports() returns whatever files are there, so a placeholder left from choosing the unique
  // name would show up too.
  EXPECT_THAT(Reports(), IsEmpty());
  EXPECT_THAT(test::ListedEntries(dump_dir_), IsEmpty());
  // Back to idle: the next request is accepted.
  ASSERT_TRUE(base::DeleteFile(fail_flag_));
  EXPECT_THAT(Request("b"), ElementsAre("r2/2:REQUEST_SUCCESS"));
  EXPECT_EQ(test::ListedEntries(dump_dir_).size(), 1u);
}

TEST_F(FeedbackReporterTest, MissingProgram) {
  ASSERT_TRUE(base::DeleteFile(program_));
  base::test::ScopedLogCapture log;
  // A program that cannot be started ends like one that exits with an error: the same reply and
  // log line, and nothing listed.
  EXPECT_THAT(Request("a"), ElementsAre("r1/1:REQUEST_SUCCESS"));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: Failed to  dump state: " + program_.value()));
  EXPECT_THAT(test::ListedEntries(dump_dir_), IsEmpty());
}

// A report directory someone else could enter is never used.
TEST_F(FeedbackReporterTest, TheReportDirectoryMustBePrivate) {
  ASSERT_TRUE(base::CreateDirectory(report_dir_));
  // Set in a step of its own, because a newly made directory would not get mode 0777.
  ASSERT_TRUE(base::SetPosixFilePermissions(report_dir_, 0777));
  base::test::ScopedLogCapture log;
  EXPECT_THAT(Request("a"), ElementsAre("r1/1:REQUEST_SUCCESS"));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains(StartsWith(
                  "ERROR: Cannot get unique feedback report file at [" +
                  report_dir_.Append(".org.ferrolit.dumpstate.XXXXXX").value() +
                  "]")));
  EXPECT_FALSE(base::PathExists(args_file_)) << "the program did not run";
  ASSERT_TRUE(base::SetPosixFilePermissions(report_dir_, 0700));
  // The failed attempt put the reporter back to idle, so the same directory serves once its mode
  // is 0700.
  EXPECT_THAT(Request("b"), ElementsAre("r2/2:REQUEST_SUCCESS"));
  EXPECT_EQ(Reports().size(), 1u);
}

// The report is made but the directory cannot be locked: it waits in
// state 2 and is listed by the update the next request starts.
TEST_F(FeedbackReporterTest, ListedLaterWhenTheLockFails) {
  // A lock file cannot be created below a plain file, so listing fails after the report has
  // already been made.
  ASSERT_TRUE(base::WriteFile(dump_dir_, "a file in the way"));
  base::test::ScopedLogCapture log;
  EXPECT_THAT(Request("a"), ElementsAre("r1/1:REQUEST_SUCCESS"));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: Failed to aquire lock file"));
  ASSERT_EQ(Reports().size(), 1u);

  ASSERT_TRUE(base::DeleteFile(dump_dir_));
  log.Clear();
  // b is refused, yet the update it sets off lists the waiting report, with the id "a" it was made
  // for. No report is made for b.
  EXPECT_THAT(Request("b"), ElementsAre("r2/2:REQUEST_FAILED"));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains(::testing::EndsWith("State:2")));
  const std::vector<DumpInfo> entries = test::ListedEntries(dump_dir_);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].params().extra_info, "a");
}

TEST_F(FeedbackReporterTest, ARequestWithoutFeedbackIsRefused) {
  // Built by hand, since Deliver always sets a feedback request. requests_ stays at 0, so the next
  // request is still r1.
  dock_proto::DovrelDockRequest inner;
  inner.mutable_ota_state_request();
  router_.Deliver(kFeedbackType, test::VendorRequest("x", 1, inner));
  env_.RunUntilIdle();
  ASSERT_EQ(router_.sent().size(), 1u);
  EXPECT_EQ(test::Describe(router_.sent()[0]), "x/1:REQUEST_FAILED");
  // Otherwise this message would stay pending, and the next Request would return it ahead of the
  // reply to r1.
  router_.Complete(true);
  EXPECT_THAT(Request("a"), ElementsAre("r1/1:REQUEST_SUCCESS"));
}

}  // namespace
}  // namespace ondrel
