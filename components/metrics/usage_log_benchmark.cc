// Closing one usage log of 500 histograms (50 non-empty buckets each) and
// 5,000 user actions: the deltas taken and written, the log serialised,
// then compressed, hashed and signed into the log store; beside gzip alone
// of the same serialised bytes. A second benchmark runs an hour of
// rotations under mock time and counts how often the persisted log list
// and the preference file are written.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_snapshot_manager.h"
#include "base/metrics/statistics_recorder.h"
#include "base/metrics/user_metrics.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/task_environment.h"
#include "benchmark/benchmark.h"
#include "components/metrics/client_state_manager.h"
#include "components/metrics/compression_utils.h"
#include "components/metrics/enabled_state_provider.h"
#include "components/metrics/log_queue.h"
#include "components/metrics/metrics_service.h"
#include "components/metrics/test/test_local_state.h"
#include "components/metrics/test/test_metrics_service_client.h"
#include "components/metrics/usage_log.h"
#include "components/prefs/pref_change_observer.h"
#include "components/prefs/pref_service.h"

namespace ondrel {
namespace {

// Each log carries 500 × 50 = 25,000 filled buckets.
constexpr int kHistograms = 500;
constexpr int kBucketsPerHistogram = 50;
// Equal to kMaxEventsPerLog, so CapEvents in Close has nothing to cut.
constexpr int kUserActions = 5000;

// The one mock-time environment of the process, made on first use and never destroyed, so no
// teardown runs at exit.
base::test::TaskEnvironment& Environment() {
  static auto* env = new base::test::TaskEnvironment(
      base::test::TaskEnvironment::TimeSource::MOCK_TIME);
  return *env;
}

// Acts as the flattener for its own snapshots: Close starts PrepareDeltas, which calls back into
// RecordDelta once for each histogram with new samples, and that writes the delta into the log
// being closed. Fill must run before each Close, because a delta holds only the samples added
// since the last snapshot.
class CloseLogFixture : public base::HistogramFlattener {
 public:
  CloseLogFixture() {
    Environment();
    // Each histogram its own range, as real ones have.
    for (int i = 0; i < kHistograms; ++i) {
      // The maximum sets the layouts apart: histogram 0 spans 1 to 1,000, histogram 499 spans 3 to
      // 1,991,511.
      histograms_.push_back(base::Histogram::FactoryGet(
          "Bench.Histogram." + base::NumberToString(i), 1 + i % 7,
          1000 + 3989 * i, kBucketsPerHistogram,
          base::HistogramBase::kUmaTargetedHistogramFlag));
    }
  }

  // Samples in every bucket of every histogram; counts from 1 to 1,000,
  // mostly small, as in real histograms (the same every run).
  void Fill() {
    // The seed is local, so each call adds the same counts; unsigned arithmetic wraps by
    // definition.
    uint32_t seed = 12345;
    for (base::HistogramBase* histogram : histograms_) {
      const base::BucketRanges& ranges =
          static_cast<base::Histogram*>(histogram)->bucket_ranges();
      for (size_t b = 0; b < ranges.bucket_count(); ++b) {
        seed = seed * 1103515245 + 12345;
        // The upper bits are used because the low bits of such a generator repeat after short
        // cycles.
        const uint64_t r = (seed >> 16) % 1000;
        // A bucket's lower bound is inclusive, so the samples land in bucket b. Cubing favours
        // small counts: r below 100 gives 1, r = 500 gives 126, r = 999 gives 998.
        histogram->AddCount(ranges.range(b), 1 + r * r * r / 1000000);
      }
    }
  }

  std::unique_ptr<UsageLog> OpenLog() {
    auto log =
        std::make_unique<UsageLog>("client", 1, LogKind::kOngoing, &client_);
    for (int i = 0; i < kUserActions; ++i) {
      // 40 names, each used 125 times. Mock time stands still in this loop, so the actions share
      // one timestamp.
      log->AddUserAction("Bench.Action." + base::NumberToString(i % 40),
                         base::TimeTicks::Now());
    }
    return log;
  }

  // What closing does up to the store: deltas, cap, serialisation.
  std::string Close(UsageLog* log) {
    // Must be set before PrepareDeltas, which reaches RecordDelta before it returns.
    log_ = log;
    base::HistogramSnapshotManager snapshots(this);
    snapshots.PrepareDeltas(histograms_,
                            base::HistogramBase::kUmaTargetedHistogramFlag);
    log->CapEvents();
    log->SealLog();
    // Serialising comes last, so that the bytes include the deltas and reflect the cap.
    std::string encoded;
    log->EncodeLog(&encoded);
    return encoded;
  }

  void RecordDelta(const base::HistogramBase& histogram,
                   const base::HistogramSamples& snapshot) override {
    log_->AddHistogramDelta(histogram.histogram_name(), snapshot);
  }

 private:
  TestMetricsServiceClient client_;
  std::vector<base::HistogramBase*> histograms_;
  // Not owned; it is good only while the log given to Close lives.
  UsageLog* log_ = nullptr;
};

// Shared by the two log benchmarks, so the 500 histograms are set up once.
CloseLogFixture& Fixture() {
  static auto* fixture = new CloseLogFixture();
  return *fixture;
}

void BM_CloseUsageLog(benchmark::State& state) {
  CloseLogFixture& f = Fixture();
  size_t log_bytes = 0;
  size_t stored_bytes = 0;
  for (auto _ : state) {
    // Filling the histograms and adding 5,000 actions would otherwise count as closing time.
    state.PauseTiming();
    f.Fill();
    std::unique_ptr<UsageLog> log = f.OpenLog();
    // A new queue each iteration starts without logs, which is why the check below expects exactly
    // one.
    LogQueue queue(std::make_unique<LogQueueMetrics>(), nullptr, "", "",
                   {8, 307200, 0}, "");
    state.ResumeTiming();

    const std::string encoded = f.Close(log.get());
    queue.StoreLog(encoded, log->samples_count());

    state.PauseTiming();
    CHECK_EQ(queue.size(), 1u);
    // Overwritten each time, so the counters report the last iteration.
    log_bytes = encoded.size();
    stored_bytes = queue.log_at(0).packed_data.size();
    // Frees the log while the clock is stopped; otherwise its destruction would be timed.
    log.reset();
    state.ResumeTiming();
  }
  state.counters["log_bytes"] = static_cast<double>(log_bytes);
  state.counters["gzip_bytes"] = static_cast<double>(stored_bytes);
}
BENCHMARK(BM_CloseUsageLog)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The baseline: gzip alone of the bytes the benchmark above serialises.
void BM_GzipSerializedLog(benchmark::State& state) {
  CloseLogFixture& f = Fixture();
  // Done once, outside the loop: only compression is timed, over the same bytes each iteration.
  f.Fill();
  std::unique_ptr<UsageLog> log = f.OpenLog();
  const std::string encoded = f.Close(log.get());
  for (auto _ : state) {
    std::string packed;
    CHECK(GzipCompress(encoded, &packed));
    // Keeps the optimiser from discarding a result that nothing else reads.
    benchmark::DoNotOptimize(packed);
  }
  state.counters["log_bytes"] = static_cast<double>(encoded.size());
}
BENCHMARK(BM_GzipSerializedLog)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

class Consent : public EnabledStateProvider {
 public:
  bool IsConsentGiven() override { return true; }
  bool IsReportingAllowed() override { return true; }
};

// Counts notifications for the path it is registered on, one per change reported.
class ChangeCounter : public PrefChangeObserver {
 public:
  void OnPrefChanged(PrefService* service, std::string_view path) override {
    ++changes;
  }
  int changes = 0;
};

// An hour of five-minute rotations with activity in each period; the
// local-saver answer (success at once) comes from the fake uploader.
void BM_HourOfRotations(benchmark::State& state) {
  base::test::TaskEnvironment& env = Environment();
  // 12 × 5 minutes makes the hour.
  constexpr int kPeriods = 12;
  // Totals over all iterations; doubles, so the ratios at the end keep their fractions.
  double list_writes = 0;
  double file_writes = 0;
  double rotations = 0;
  for (auto _ : state) {
    // Fresh preferences each iteration, so no saved logs or client state carry over.
    TestLocalState local_state(
        base::BindRepeating(&MetricsService::RegisterPrefs));
    TestMetricsServiceClient client;
    Consent consent;
    std::unique_ptr<ClientStateManager> client_state =
        ClientStateManager::Create(local_state.get(), &consent, "",
                                   base::DoNothing(), base::BindRepeating([] {
                                     // Reports that there is no client id backup to restore.
                                     return std::optional<ClientIdBackup>();
                                   }));
    auto service = std::make_unique<MetricsService>(client_state.get(), &client,
                                                    local_state.get());
    service->MarkRunning();
    service->InitializeRecording();
    service->Start();
    // Lets work due in the first ten seconds finish before the counters below are attached, so
    // that it isn't counted.
    env.FastForwardBy(base::TimeDelta::FromSeconds(10));

    ChangeCounter list_changes;
    local_state->AddPrefObserver(kOngoingLogsPref, &list_changes);
    // Sees only samples recorded after its construction, which leaves out earlier file writes.
    base::HistogramTester writes;
    const size_t uploads_before = client.uploads.logs.size();
    for (int i = 0; i < kPeriods; ++i) {
      base::RecordComputedAction("Bench.Activity");
      env.FastForwardBy(base::TimeDelta::FromMinutes(5));
    }
    // Rotations are measured by the uploads that reached the client, not assumed to be kPeriods.
    rotations += client.uploads.logs.size() - uploads_before;
    list_writes += list_changes.changes;
    file_writes += writes.GetTotalCount("ImportantFile.TimeToWrite");
    // The totals are already taken, so writes caused by the shutdown below don't count.
    local_state->RemovePrefObserver(kOngoingLogsPref, &list_changes);
    service->MarkCleanShutdown();
    service->Stop();
    // The service holds a pointer to the client state manager, so it is destroyed first.
    service.reset();
    client_state.reset();
  }
  state.counters["list_writes_per_rotation"] = list_writes / rotations;
  state.counters["file_writes_per_rotation"] = file_writes / rotations;
}
// A fixed count, as each iteration simulates a whole hour: 3 iterations cover 36 periods.
BENCHMARK(BM_HourOfRotations)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace ondrel
