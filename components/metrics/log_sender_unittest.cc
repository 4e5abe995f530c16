/*
 * Drives a MetricsLogSender against a fake client on a mock clock and checks which logs leave,
 * which stay in the store and what is recorded. A test picks the answer through
 * client_.uploads.result, stores logs, starts reporting and then moves time. RunUntilIdle runs the
 * tasks that are due without advancing the clock, so it yields the first upload; later ones need
 * FastForwardBy. Retry waits are checked from both sides, one second short of the due time and
 * then on it.
 */
#include <random>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "components/metrics/compression_utils.h"
#include "components/metrics/metrics_log_sender.h"
#include "components/metrics/test/test_local_state.h"
#include "components/metrics/test/test_metrics_service_client.h"
#include "components/prefs/pref_service.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using base::TimeDelta;

// EXPECT rather than ASSERT, since ASSERT macros need a function that returns void. After a failed
// decompression the caller still gets whatever is in the string.
std::string Uncompressed(const UploadedLog& log) {
  std::string out;
  EXPECT_TRUE(GzipUncompress(log.compressed_log, &out));
  return out;
}

// Random bytes compress to about their own size.
std::string Incompressible(size_t size) {
  // The fixed seed makes the bytes, and so the compressed size, the same on each run.
  std::mt19937 generator(1);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator());
  return out;
}

// Member order matters: the sender is declared last and so destroyed first, while the client and
// local state it points to, and the task environment, still exist.
class LogSenderTest : public testing::Test {
 protected:
  LogSenderTest()
      : local_state_(base::BindRepeating(&MetricsLogSender::RegisterPrefs)) {
    // The preferences are registered through the callback given to local_state_ before the sender
    // is built on them. Initialize() must come before the tests store logs or start reporting,
    // because it loads the persisted logs and creates the upload timer.
    sender_ = std::make_unique<MetricsLogSender>(&client_, local_state_.get());
    sender_->Initialize();
  }

  void Store(const std::string& log) {
    sender_->log_store()->StoreLog(log, LogKind::kOngoing, 1);
  }

  // Refers to the client's live vector, so a reference to one element must not be used after a
  // further upload, which may reallocate it.
  const std::vector<UploadedLog>& uploads() { return client_.uploads.logs; }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  TestMetricsServiceClient client_;
  TestLocalState local_state_;
  std::unique_ptr<MetricsLogSender> sender_;
};

TEST_F(LogSenderTest, ASuccessRemovesTheLogAndStopsWhenNothingIsLeft) {
  base::HistogramTester histograms;
  Store("the log");
  sender_->StartReporting();
  env_.RunUntilIdle();

  ASSERT_EQ(uploads().size(), 1u);
  const UploadedLog& sent = uploads()[0];
  EXPECT_EQ(Uncompressed(sent), "the log");
  // 40 hexadecimal digits are the 20 bytes of a SHA-1. Comparing the hash with its own upper-case
  // form shows that it has no lower-case letters.
  EXPECT_EQ(sent.log_hash.size(), 40u);
  EXPECT_EQ(sent.log_hash, base::ToUpperASCII(sent.log_hash));
  std::string signature;
  ASSERT_TRUE(base::Base64Decode(sent.log_signature, &signature));
  EXPECT_EQ(signature.size(), 32u);
  EXPECT_EQ(sent.reporting_info.tries(), 1);
  EXPECT_EQ(client_.last_mime_type, "application/vnd.glent.kpx");
  EXPECT_EQ(client_.last_service_kind, 0);

  EXPECT_FALSE(sender_->log_store()->has_unsent_logs());
  EXPECT_EQ(local_state_->GetList(kOngoingLogsPref)->size(), 0u);
  EXPECT_FALSE(
      sender_->upload_timer_for_testing()->timer_running_for_testing());
  EXPECT_EQ(sender_->reporting_info().http_status(), 200);
  histograms.ExpectUniqueSample("KPX.LogUpload.ResponseOrErrorCode", 200, 1);
  // The gzip of a seven-byte log is not empty, yet the sample is 0: the histogram counts in a unit
  // coarser than a byte.
  histograms.ExpectUniqueSample("KPX.LogSize.OnSuccess", 0, 1);
  histograms.ExpectUniqueSample("KPX.ActualLogUploadInterval", 0, 1);
}

TEST_F(LogSenderTest, SeveralLogsGoNewestFirstThreeSecondsApart) {
  Store("old");
  Store("middle");
  Store("new");
  sender_->StartReporting();
  env_.RunUntilIdle();
  ASSERT_EQ(uploads().size(), 1u);
  // Two seconds after the first answer nothing may move; the third second completes the pause, so
  // the uploads fall at 0, 3 and 6 seconds.
  env_.FastForwardBy(TimeDelta::FromSeconds(2));
  EXPECT_EQ(uploads().size(), 1u);
  env_.FastForwardBy(TimeDelta::FromSeconds(1));
  ASSERT_EQ(uploads().size(), 2u);
  env_.FastForwardBy(TimeDelta::FromSeconds(3));
  ASSERT_EQ(uploads().size(), 3u);
  EXPECT_EQ(Uncompressed(uploads()[0]), "new");
  EXPECT_EQ(Uncompressed(uploads()[1]), "middle");
  EXPECT_EQ(Uncompressed(uploads()[2]), "old");
  // One uploader for all of them.
  EXPECT_EQ(client_.uploads.uploaders_made, 1);
  EXPECT_FALSE(sender_->log_store()->has_unsent_logs());
}

TEST_F(LogSenderTest, FailureCodes) {
  struct Case {
    const char* what;
    UploadResult result;
    // Size before compression. At 120000 random bytes the gzip stays above the resend cap of
    // 102400; repetitive text of that length would shrink below it and be kept.
    size_t log_size;
    bool kept;
    int64_t next_attempt_seconds;  // after the answer, when the log is kept
    const char* histogram;
    int recorded;
    // The ERROR of a dropped log.
    const char* error;
  };
  const Case cases[] = {
      {"server error: kept and retried after the back-off",
       {500, 0, true},
       10,
       true,
       300,
       "KPX.LogUpload.ResponseOrErrorCode",
       500,
       nullptr},
      {"bad request: dropped",
       {400, 0, true},
       10,
       false,
       0,
       "KPX.LogUpload.ResponseOrErrorCode",
       400,
       "compressed bytes: the server refused it (response 400)"},
      {"network error over http: kept, the error recorded",
       {-1, -105, false},
       10,
       true,
       300,
       "KPX.LogUpload.ResponseOrErrorCode.HTTP",
       -105,
       nullptr},
      {"a failed log over the resend cap: dropped",
       {500, 0, true},
       120000,
       false,
       0,
       "KPX.LogUpload.ResponseOrErrorCode",
       500,
       "compressed bytes that was not taken (response 500, error 0): logs "
       "over 102400 are not sent again"},
  };
  for (const Case& c : cases) {
    // The old sender goes first because it holds a pointer to the preferences that the restart
    // replaces. Emptied preferences, a cleared upload record and a new sender keep logs, counts
    // and the grown back-off of one row out of the next.
    sender_.reset();
    local_state_.RestartWithFile("{}");
    client_.uploads = FakeUploadRecord();
    client_.uploads.result = c.result;
    sender_ = std::make_unique<MetricsLogSender>(&client_, local_state_.get());
    sender_->Initialize();
    base::HistogramTester histograms;
    Store(Incompressible(c.log_size));
    base::test::ScopedLogCapture log;
    sender_->StartReporting();
    env_.RunUntilIdle();
    ASSERT_EQ(uploads().size(), 1u) << c.what;
    histograms.ExpectUniqueSample(c.histogram, c.recorded, 1);
    EXPECT_EQ(sender_->log_store()->has_unsent_logs(), c.kept) << c.what;
    EXPECT_EQ(log.CountContaining("Dropping a usage log of "), c.kept ? 0 : 1)
        << c.what;
    if (c.error) {
      EXPECT_EQ(log.CountContaining(c.error), 1u) << c.what;
    }
    if (!c.kept) continue;
    // The same log again, with its second try.
    client_.uploads.result = {200, 0, true};
    // With a wait of 300 the clock stops at 299 seconds, still one upload, and then at 300, where
    // the retry must appear.
    env_.FastForwardBy(TimeDelta::FromSeconds(c.next_attempt_seconds - 1));
    EXPECT_EQ(uploads().size(), 1u) << c.what;
    env_.FastForwardBy(TimeDelta::FromSeconds(1));
    ASSERT_EQ(uploads().size(), 2u) << c.what;
    EXPECT_EQ(uploads()[1].compressed_log, uploads()[0].compressed_log);
    EXPECT_EQ(uploads()[1].reporting_info.tries(), 2) << c.what;
    // The retry carries the outcome of the attempt before it, not its own: in the network error
    // row it reports -1, -105 and no HTTPS, although the answer now set is 200.
    EXPECT_EQ(uploads()[1].reporting_info.http_status(),
              c.result.response_code);
    EXPECT_EQ(uploads()[1].reporting_info.net_error_code(),
              c.result.error_code);
    EXPECT_EQ(uploads()[1].reporting_info.over_https(), c.result.was_https);
  }
}

TEST_F(LogSenderTest, RepeatedFailuresBackOff) {
  client_.uploads.result = {503, 0, true};
  Store("log");
  sender_->StartReporting();
  env_.RunUntilIdle();
  // The wait is handed out before it is doubled, so the first is 300 seconds, not 600. One initial
  // upload and four retries make the five tries checked below.
  for (int64_t wait : {300, 600, 1200, 2400}) {
    const size_t before = uploads().size();
    env_.FastForwardBy(TimeDelta::FromSeconds(wait - 1));
    EXPECT_EQ(uploads().size(), before) << wait;
    env_.FastForwardBy(TimeDelta::FromSeconds(1));
    EXPECT_EQ(uploads().size(), before + 1) << wait;
  }
  EXPECT_EQ(uploads().back().reporting_info.tries(), 5);
}

// A client that cannot make an uploader: each log is dropped with an
// ERROR, and the next client answer is asked for again.
TEST_F(LogSenderTest, WithoutAnUploaderTheLogIsDropped) {
  client_.no_uploader = true;
  Store("old");
  Store("new");
  base::test::ScopedLogCapture log;
  sender_->StartReporting();
  env_.RunUntilIdle();
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "No uploader for the staged log; dropping it"));
  // One log is dropped per run of the upload task, and the persisted list shrinks with the queue,
  // so a restart would not bring the dropped log back.
  EXPECT_EQ(sender_->log_store()->ongoing_queue().size(), 1u);
  EXPECT_EQ(local_state_->GetList(kOngoingLogsPref)->size(), 1u);
  // The second log follows after the 3 seconds used between logs, not the 300 of a failure: a
  // missing uploader does not count as an unhealthy server.
  env_.FastForwardBy(TimeDelta::FromSeconds(3));
  EXPECT_FALSE(sender_->log_store()->has_unsent_logs());
  EXPECT_EQ(client_.make_uploader_calls, 2);
  EXPECT_FALSE(
      sender_->upload_timer_for_testing()->timer_running_for_testing());

  // Once the client can make one, logs go out again.
  client_.no_uploader = false;
  Store("later");
  // The timer stopped when the store ran empty, so it has to be started again; reporting itself
  // was never turned off.
  sender_->Start();
  env_.FastForwardBy(TimeDelta::FromSeconds(3));
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(Uncompressed(uploads()[0]), "later");
}

TEST_F(LogSenderTest, StoppingWhileASendIsDueKeepsTheLog) {
  client_.uploads.result = {500, 0, true};
  Store("log");
  sender_->StartReporting();
  env_.RunUntilIdle();
  ASSERT_EQ(uploads().size(), 1u);
  sender_->StopReporting();
  EXPECT_FALSE(sender_->reporting_active());
  // Two hours is far beyond the 300-second retry, so a timer left running would show up as a
  // second upload. The log stays staged meanwhile, ready for the restart below.
  env_.FastForwardBy(TimeDelta::FromHours(2));
  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_TRUE(sender_->log_store()->has_staged_log());

  // Started again, the same log goes out after its back-off.
  client_.uploads.result = {200, 0, true};
  sender_->StartReporting();
  env_.FastForwardBy(TimeDelta::FromSeconds(300));
  ASSERT_EQ(uploads().size(), 2u);
  EXPECT_FALSE(sender_->log_store()->has_unsent_logs());
}

}  // namespace
}  // namespace ondrel
