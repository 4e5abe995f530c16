#include "components/metrics/metrics_service.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/metrics/histogram_functions.h"
#include "base/metrics/statistics_recorder.h"
#include "base/metrics/user_metrics.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "components/metrics/client_state_manager.h"
#include "components/metrics/compression_utils.h"
#include "components/metrics/enabled_state_provider.h"
#include "components/metrics/saved_profile_store.h"
#include "components/metrics/shutdown_marker.h"
#include "components/metrics/stability_count_provider.h"
#include "components/metrics/test/random_histograms.h"
#include "components/metrics/test/test_local_state.h"
#include "components/metrics/test/test_metrics_service_client.h"
#include "components/prefs/pref_service.h"
#include "gtest/gtest.h"
#include "service_base/metrics_hashes.h"

namespace ondrel {
namespace {

using base::TimeDelta;
using Phase = MetricsService::ServicePhase;

constexpr TimeDelta kInterval = TimeDelta::FromSeconds(300);

class Consent : public EnabledStateProvider {
 public:
  bool IsConsentGiven() override { return true; }
  bool IsReportingAllowed() override { return true; }
};

metrics::GlentUserMetricsExtension Parse(const UploadedLog& upload) {
  std::string serialized;
  EXPECT_TRUE(GzipUncompress(upload.compressed_log, &serialized));
  metrics::GlentUserMetricsExtension log;
  EXPECT_TRUE(log.ParseFromString(serialized));
  return log;
}

const metrics::HistogramEventProto* FindHistogram(
    const metrics::GlentUserMetricsExtension& log, const std::string& name) {
  for (const auto& event : log.histogram_event()) {
    if (event.name_digest() == HashMetricName(name)) return &event;
  }
  return nullptr;
}

int CountActions(const metrics::GlentUserMetricsExtension& log,
                 const std::string& name) {
  int count = 0;
  for (const auto& action : log.user_action_event()) {
    if (action.name_digest() == HashMetricName(name)) ++count;
  }
  return count;
}

// What the test's data provider does, kept across runs.
struct ProviderScript {
  // A separate log is offered while this is set.
  bool has_separate_data = false;
  int separate_fills = 0;
  // The completion of the separate log being filled.
  base::OnceCallback<void(bool)> finish_separate;
  bool has_stability_data = false;
};

// A provider with data of its own: a separate log, filled asynchronously,
// and data for a previous-session log.
class DataProvider : public MetricsProvider {
 public:
  explicit DataProvider(ProviderScript* script) : script_(script) {}

  bool HasSeparateData() override { return script_->has_separate_data; }
  void FillSeparateLog(base::OnceCallback<void(bool)> done,
                       metrics::GlentUserMetricsExtension* log,
                       base::HistogramSnapshotManager* snapshots) override {
    ++script_->separate_fills;
    script_->has_separate_data = false;
    log->add_user_action_event()->set_name_digest(
        HashMetricName("Dock.Separate"));
    script_->finish_separate = std::move(done);
  }
  bool HasStabilityData() override { return script_->has_stability_data; }
  void AddPreviousSessionData(
      metrics::GlentUserMetricsExtension* log) override {
    log->mutable_system_profile()->mutable_stability()->set_renderer_hang_count(
        7);
  }

 private:
  ProviderScript* const script_;
};

// One run of the daemon's metrics stack over a preference file that
// outlives it, as the device client builds and tears it down.
class MetricsServiceTest : public testing::Test {
 protected:
  MetricsServiceTest()
      : local_state_(base::BindRepeating(&MetricsService::RegisterPrefs)) {}

  ~MetricsServiceTest() override { StopRun(/*clean=*/true); }

  void StartRun(bool start = true) {
    client_state_ = ClientStateManager::Create(
        local_state_.get(), &consent_, "", base::DoNothing(),
        base::BindRepeating([] { return std::optional<ClientIdBackup>(); }));
    ASSERT_TRUE(client_state_);
    service_ = std::make_unique<MetricsService>(client_state_.get(), &client_,
                                                local_state_.get());
    if (with_provider_)
      service_->AddProvider(std::make_unique<DataProvider>(&script_));
    client_.service = service_.get();
    client_state_->EnsureClientIdentity();
    client_.SetClientId(client_state_->client_id());
    service_->MarkRunning();
    service_->InitializeRecording();
    if (start) service_->Start();
  }

  // A clean stop is the client's teardown; an unclean one just ends.
  void StopRun(bool clean) {
    if (!service_) return;
    if (clean) {
      service_->MarkCleanShutdown();
      service_->Stop();
    }
    client_.service = nullptr;
    service_.reset();
    client_state_.reset();
    env_.RunUntilIdle();
  }

  void Restart(bool clean) {
    StopRun(clean);
    local_state_.Restart();
    StartRun();
  }

  const std::vector<UploadedLog>& uploads() { return client_.uploads.logs; }

  // Lets the start-up run: the first rotation closes the first log at
  // once, and the uploader gets it three seconds later.
  void Settle() { env_.FastForwardBy(TimeDelta::FromSeconds(3)); }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  std::unique_ptr<base::StatisticsRecorder> recorder_ =
      base::StatisticsRecorder::CreateTemporaryForTesting();
  TestLocalState local_state_;
  TestMetricsServiceClient client_;
  Consent consent_;
  std::unique_ptr<ClientStateManager> client_state_;
  std::unique_ptr<MetricsService> service_;
  bool with_provider_ = false;
  ProviderScript script_;
};

TEST_F(MetricsServiceTest, RunRotateCloseAndTheNextRunAfterACrash) {
  base::HistogramTester histograms;
  StartRun();
  EXPECT_EQ(service_->session_id(), 0);
  Settle();
  // The fast start closes the first log at once and hands it over.
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(service_->phase(), Phase::kSending);
  histograms.ExpectUniqueSample("KPX.InitSequence", 1, 1);
  const metrics::GlentUserMetricsExtension first = Parse(uploads()[0]);
  EXPECT_EQ(first.client_id(), HashMetricName(client_state_->client_id()));
  EXPECT_EQ(first.session_id(), 0);
  EXPECT_EQ(first.product(), 35);
  EXPECT_EQ(first.system_profile().stability().launch_count(), 1);
  EXPECT_TRUE(first.system_profile().has_install_date());
  // Opened at start and recorded again at its close: no client id text.
  EXPECT_FALSE(first.system_profile().has_client_id_text());

  // Activity during the next period lands in the next log.
  base::UmaHistogramCounts100("Dock.Test.Count", 5);
  base::UmaHistogramCounts100("Dock.Test.Count", 7);
  base::RecordComputedAction("Dock.Test.Action");
  base::RecordComputedAction("Dock.Test.Action");
  env_.FastForwardBy(kInterval);
  ASSERT_EQ(uploads().size(), 2u);
  const metrics::GlentUserMetricsExtension second = Parse(uploads()[1]);
  const metrics::HistogramEventProto* counts =
      FindHistogram(second, "Dock.Test.Count");
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->sum(), 12);
  EXPECT_EQ(CountActions(second, "Dock.Test.Action"), 2);
  EXPECT_EQ(second.system_profile().stability().uptime_since_last_log(), 300);
  EXPECT_EQ(second.system_profile().stability().process_uptime(), 300);
  // Opened at a rotation, recorded once: the text stays.
  EXPECT_EQ(second.system_profile().client_id_text(),
            client_state_->client_id());
  EXPECT_TRUE(FindHistogram(second, "KPX.UserActionsCount"));
  EXPECT_FALSE(service_->log_store()->has_unsent_logs());

  // The run ends without its teardown, in the middle of a period.
  base::RecordComputedAction("Dock.Test.Lost");
  env_.FastForwardBy(TimeDelta::FromSeconds(100));
  Restart(/*clean=*/false);
  EXPECT_EQ(service_->session_id(), 1);
  env_.RunUntilIdle();

  // The previous run's log goes first, with its crash and the old session.
  ASSERT_EQ(uploads().size(), 3u);
  const metrics::GlentUserMetricsExtension previous = Parse(uploads()[2]);
  EXPECT_EQ(previous.session_id(), 0);
  EXPECT_EQ(previous.system_profile().stability().crash_count(), 1);
  EXPECT_EQ(previous.system_profile().product_version(), client_.version);
  EXPECT_EQ(previous.user_action_event_size(), 0);
  // Then the first log of the new run.
  env_.FastForwardBy(TimeDelta::FromSeconds(3));
  ASSERT_EQ(uploads().size(), 4u);
  const metrics::GlentUserMetricsExtension next = Parse(uploads()[3]);
  EXPECT_EQ(next.session_id(), 1);
  EXPECT_EQ(next.system_profile().stability().launch_count(), 1);
  EXPECT_FALSE(next.system_profile().stability().has_crash_count());
}

// A run that crashes right after its start, as in a crash loop, before
// the preference file's batched write: both crashes still reach a log,
// each under the session that crashed.
TEST_F(MetricsServiceTest, ACrashRightAfterAStartKeepsWhatTheStartCounted) {
  StartRun();
  env_.FastForwardBy(kInterval);
  StopRun(/*clean=*/false);
  local_state_.Restart();

  StartRun();
  env_.RunUntilIdle();
  std::string on_disk;
  ASSERT_TRUE(base::ReadFileToString(local_state_.path(), &on_disk));
  StopRun(/*clean=*/false);
  local_state_.RestartWithFile(on_disk);  // What the killed run left.

  client_.uploads = FakeUploadRecord();
  StartRun();
  EXPECT_EQ(service_->session_id(), 2);
  Settle();
  // The crash of session 1 (the run killed right after its start) is
  // reported, not folded into session 0's.
  std::vector<int> crashed_sessions;
  for (const UploadedLog& upload : uploads()) {
    const metrics::GlentUserMetricsExtension log = Parse(upload);
    if (log.system_profile().stability().crash_count() == 1)
      crashed_sessions.push_back(log.session_id());
  }
  EXPECT_EQ(std::count(crashed_sessions.begin(), crashed_sessions.end(), 1), 1)
      << "sessions with a crash: " << crashed_sessions.size();
}

TEST_F(MetricsServiceTest, ACleanTeardownLeavesNoPreviousSessionLog) {
  StartRun();
  Settle();
  base::RecordComputedAction("Dock.BeforeShutdown");
  // The teardown closes and persists the open log, and marks the clean end.
  StopRun(/*clean=*/true);
  local_state_.Restart();
  EXPECT_TRUE(local_state_->GetBoolean(kStabilityExitedCleanlyPref));
  EXPECT_TRUE(local_state_->GetBoolean(kStabilitySessionEndCompletedPref));
  EXPECT_EQ(local_state_->GetList(kOngoingLogsPref)->size(), 1u);

  client_.uploads = FakeUploadRecord();
  StartRun();
  EXPECT_EQ(service_->log_store()->initial_queue().size(), 0u);
  Settle();
  // The log the teardown closed goes out, then the new run's first.
  ASSERT_EQ(uploads().size(), 2u);
  const metrics::GlentUserMetricsExtension last = Parse(uploads()[0]);
  EXPECT_EQ(last.session_id(), 0);
  EXPECT_EQ(CountActions(last, "Dock.BeforeShutdown"), 1);
  const metrics::GlentUserMetricsExtension next = Parse(uploads()[1]);
  EXPECT_EQ(next.session_id(), 1);
  EXPECT_FALSE(next.system_profile().stability().has_crash_count());
  EXPECT_EQ(local_state_->GetInteger(kVariationsCrashStreakPref), 0);
}

// A provider's stability data asks for a previous-session log even after
// a clean exit.
TEST_F(MetricsServiceTest, ProviderStabilityDataMakesAPreviousSessionLog) {
  with_provider_ = true;
  StartRun();
  Settle();
  StopRun(/*clean=*/true);
  local_state_.Restart();
  client_.uploads = FakeUploadRecord();

  script_.has_stability_data = true;
  StartRun();
  EXPECT_EQ(service_->log_store()->initial_queue().size(), 1u);
  env_.RunUntilIdle();
  ASSERT_GE(uploads().size(), 1u);
  const metrics::GlentUserMetricsExtension previous = Parse(uploads()[0]);
  EXPECT_EQ(previous.session_id(), 0);
  EXPECT_EQ(previous.system_profile().stability().renderer_hang_count(), 7);
  EXPECT_FALSE(previous.system_profile().stability().has_crash_count());
}

// A provider's own log: asked for by a poll, filled while the current log
// goes on, stored as a log of its own.
TEST_F(MetricsServiceTest, AProviderFillsASeparateLog) {
  with_provider_ = true;
  StartRun();
  Settle();  // The first poll found nothing: the next is 15 minutes on.
  ASSERT_EQ(uploads().size(), 1u);
  script_.has_separate_data = true;
  env_.FastForwardBy(TimeDelta::FromMinutes(14));
  EXPECT_EQ(script_.separate_fills, 0);
  env_.FastForwardBy(TimeDelta::FromMinutes(1));
  ASSERT_EQ(script_.separate_fills, 1);
  ASSERT_TRUE(script_.finish_separate);

  // While it is being filled, polls every 5 seconds start no other.
  script_.has_separate_data = true;
  base::RecordComputedAction("Dock.During");
  env_.FastForwardBy(TimeDelta::FromSeconds(12));
  EXPECT_EQ(script_.separate_fills, 1);

  const size_t stored = service_->log_store()->ongoing_queue().size();
  std::move(script_.finish_separate).Run(true);
  EXPECT_EQ(service_->log_store()->ongoing_queue().size(), stored + 1);
  // The current log was put aside and taken up again.
  EXPECT_EQ(CountActions(service_->current_log()->proto(), "Dock.During"), 1);

  // The next poll (5 seconds on) starts the next one; it fails: no log.
  env_.FastForwardBy(TimeDelta::FromSeconds(5));
  ASSERT_EQ(script_.separate_fills, 2);
  std::move(script_.finish_separate).Run(false);
  EXPECT_EQ(service_->log_store()->ongoing_queue().size(), stored + 1);

  // The separate log goes out with the next rotation's, on its own.
  env_.FastForwardBy(kInterval);
  Settle();
  int separate = 0;
  for (const UploadedLog& upload : uploads()) {
    const metrics::GlentUserMetricsExtension log = Parse(upload);
    if (CountActions(log, "Dock.Separate") == 0) continue;
    ++separate;
    EXPECT_EQ(CountActions(log, "Dock.During"), 0);
    EXPECT_EQ(log.client_id(), HashMetricName(client_state_->client_id()));
    EXPECT_EQ(log.session_id(), 0);
  }
  EXPECT_EQ(separate, 1);
}

TEST_F(MetricsServiceTest, TheBeaconIsOnDiskWhileRunning) {
  StartRun();
  env_.RunUntilIdle();
  // No 10-second wait: MarkRunning committed the file.
  const std::string file = local_state_.CommitAndRead();
  EXPECT_NE(file.find(R"("exited_cleanly":false)"), std::string::npos);
}

TEST_F(MetricsServiceTest, AnIdlePeriodStopsRotationUntilTheNextActivity) {
  StartRun();
  Settle();
  ASSERT_EQ(uploads().size(), 1u);
  // Nothing happens: the next rotation closes nothing and stops.
  env_.FastForwardBy(kInterval * 3);
  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_FALSE(
      service_->rotation_timer_for_testing()->timer_running_for_testing());

  // The next activity wakes it: a rotation one interval later.
  base::RecordComputedAction("Dock.Wake");
  env_.FastForwardBy(kInterval);
  Settle();
  ASSERT_EQ(uploads().size(), 2u);
  EXPECT_EQ(CountActions(Parse(uploads()[1]), "Dock.Wake"), 1);
}

// Other processes fill 40 histograms with more than two logs can hold:
// each log is still stored whole, with the daemon's own histogram and
// stability count, and takes of theirs what fits; the rest follows in the
// next logs, every count exactly once.
TEST_F(MetricsServiceTest, OtherProcessesHistogramsWaitForRoomInLaterLogs) {
  StartRun();
  Settle();
  ASSERT_EQ(uploads().size(), 1u);
  std::mt19937 random(3);
  std::map<uint64_t, int64_t> recorded;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Peer.Histogram." + std::to_string(i);
    recorded[HashMetricName(name)] = AddRandomCounts(
        ThousandBucketHistogram(name,
                                base::HistogramBase::kUmaTargetedHistogramFlag |
                                    base::HistogramBase::kPeerSourceFlag),
        &random);
  }
  base::UmaHistogramCounts100("Dock.Test.Count", 5);
  local_state_->SetInteger(kStabilityCrashCountPref, 2);

  base::test::ScopedLogCapture log;
  std::map<uint64_t, int64_t> logged;
  for (size_t i = 1; i < 6; ++i) {
    base::RecordComputedAction("Dock.Test.Active");
    env_.FastForwardBy(kInterval);
    ASSERT_EQ(uploads().size(), i + 1);
    EXPECT_LE(uploads()[i].compressed_log.size(), 102400u);
    const metrics::GlentUserMetricsExtension stored = Parse(uploads()[i]);
    for (const auto& event : stored.histogram_event()) {
      if (!recorded.count(event.name_digest())) continue;
      for (const auto& bucket : event.bucket())
        logged[event.name_digest()] += bucket.count();
    }
    if (i == 1) {
      EXPECT_TRUE(FindHistogram(stored, "Dock.Test.Count"));
      EXPECT_EQ(stored.system_profile().stability().crash_count(), 2);
      EXPECT_EQ(CountActions(stored, "Dock.Test.Active"), 1);
      EXPECT_LT(logged.size(), recorded.size());
    }
  }
  EXPECT_EQ(logged, recorded);
  EXPECT_EQ(log.CountContaining("Dropping a usage log"), 0u);
  EXPECT_GE(log.CountContaining("histograms of other processes for a later"),
            2u);
}

TEST_F(MetricsServiceTest, ARotationFindingUnsentLogsSendsThemFirst) {
  client_.uploads.answer_at_once = false;
  StartRun();
  Settle();
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(service_->log_store()->ongoing_queue().size(), 1u);
  // The upload never answers; the next rotation closes no log.
  base::RecordComputedAction("Dock.Busy");
  env_.FastForwardBy(kInterval);
  EXPECT_EQ(service_->log_store()->ongoing_queue().size(), 1u);
  EXPECT_EQ(CountActions(service_->current_log()->proto(), "Dock.Busy"), 1);
  client_.last_uploader->Complete({200, 0, true});
  EXPECT_FALSE(service_->log_store()->has_unsent_logs());
}

TEST_F(MetricsServiceTest, StoppingClosesTheLogOnlyOnceSending) {
  // Stopped before the first rotation: the open log is not closed.
  StartRun();
  service_->Stop();
  EXPECT_FALSE(service_->log_store()->has_unsent_logs());
  EXPECT_EQ(local_state_->GetList(kOngoingLogsPref)->size(), 0u);
  StopRun(/*clean=*/true);

  // Stopped after a rotation: closed and persisted.
  client_.uploads.answer_at_once = false;
  StartRun();
  Settle();
  base::RecordComputedAction("Dock.Last");
  service_->Stop();
  EXPECT_FALSE(service_->recording_active());
  EXPECT_EQ(service_->log_store()->ongoing_queue().size(), 2u);
  EXPECT_EQ(local_state_->GetList(kOngoingLogsPref)->size(), 2u);
}

TEST_F(MetricsServiceTest, WithoutASavedProfileNoPreviousSessionLog) {
  local_state_->SetBoolean(kStabilityExitedCleanlyPref, false);
  local_state_->SetInteger(kStabilityCrashCountPref, 2);
  StartRun();
  Settle();
  // A new version: the saved counts are cleared, no previous-session log.
  ASSERT_EQ(uploads().size(), 1u);
  const metrics::GlentUserMetricsExtension log = Parse(uploads()[0]);
  EXPECT_EQ(log.session_id(), 0);
  EXPECT_FALSE(log.system_profile().stability().has_crash_count());
}

TEST_F(MetricsServiceTest, CountsSavedBeforeAnUpgradeGoIntoThePreviousLog) {
  StartRun();
  env_.FastForwardBy(kInterval);
  StopRun(/*clean=*/false);
  local_state_->SetInteger(kStabilityCrashCountPref, 2);
  local_state_.Restart();
  client_.version = "93.0.0.0-K1";
  client_.uploads = FakeUploadRecord();
  StartRun();
  env_.RunUntilIdle();
  ASSERT_EQ(uploads().size(), 1u);
  // Counts saved before the restart plus the crash just counted.
  const metrics::GlentUserMetricsExtension previous = Parse(uploads()[0]);
  EXPECT_EQ(previous.system_profile().stability().crash_count(), 3);
  EXPECT_EQ(previous.system_profile().product_version(), "92.0.4515.0-K386727");
  EXPECT_EQ(SavedProfileStore(local_state_.get()).GetVersion(),
            client_.version);
}

TEST_F(MetricsServiceTest, ThePreferenceFileIsWrittenAtMostOncePerRotation) {
  StartRun();
  env_.FastForwardBy(kInterval);
  base::HistogramTester writes;
  constexpr int kRotations = 10;
  for (int i = 0; i < kRotations; ++i) {
    base::RecordComputedAction("Dock.Tick");
    env_.FastForwardBy(kInterval);
  }
  // Each rotation changes the lists twice (log closed, log sent) within
  // the file's commit interval.
  const int rotations = static_cast<int>(uploads().size()) - 1;
  EXPECT_EQ(rotations, kRotations - 1);
  const int file_writes = writes.GetTotalCount("ImportantFile.TimeToWrite");
  EXPECT_GE(file_writes, 1);
  EXPECT_LE(file_writes, rotations);
}

}  // namespace
}  // namespace ondrel
