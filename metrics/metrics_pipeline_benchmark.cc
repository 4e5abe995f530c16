// The dock's metrics road from a component's logger to the stored log
// file: 1,000 device events recorded through a logger, over the broker, to
// the receiver and recorder, then one rotation of the metrics service that
// closes, compresses and stores the log. Everything runs on one thread
// under mock time (the store's thread and the pool included), and the CPU
// time is the whole process's, so it is the pipeline's cost. Baseline in
// the same binary: the same events handed to the recorder directly, with
// the same rotation. The same again with other processes' histograms at
// the limits PeerHistograms keeps them to: each log takes of them what
// fits below the stored log's limit and holds the rest back.

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "base/check.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/metrics/statistics_recorder.h"
#include "base/path_service.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "benchmark/benchmark.h"
#include "components/metrics/test/random_histograms.h"
#include "components/metrics/test/test_local_state.h"
#include "components/prefs/pref_service.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/public/cpp/external_service.h"
#include "external_mojo/test/test_util.h"
#include "iot_services/metrics/metrics_logger.h"
#include "metrics/dock_storage_manager.h"
#include "metrics/metrics_pref_names.h"
#include "metrics/metrics_recorder_impl.h"
#include "metrics/metrics_service_client_impl.h"
#include "metrics/metrics_service_offline.h"
#include "metrics/offline_metrics_delegate_impl.h"
#include "metrics/peer_histograms.h"
#include "service_base/path_provider.h"
#include "service_base/system_properties.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/benchmark_compare.h"

namespace ondrel {
namespace {

constexpr int kEventsPerLog = 1000;
// Names cycle so that the logger's rate filter lets every event through.
constexpr int kEventNames = 100;
constexpr base::TimeDelta kRotation = base::TimeDelta::FromSeconds(305);

base::test::TaskEnvironment& Environment() {
  static auto* env = new base::test::TaskEnvironment(
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO,
      base::test::TaskEnvironment::ThreadingMode::MAIN_THREAD_ONLY);
  return *env;
}

class DockService : public ExternalService {
 public:
  using ExternalService::bundle;
};

class NoUploads : public DockStorageManager::Delegate {
 public:
  void UploadMetrics(std::unique_ptr<DockMetrics>) override {}
};

// The dock's metrics stack over a temporary store, with a logger bound
// through an in-process broker.
class Pipeline {
 public:
  Pipeline() {
    logging::SetMinLogLevel(logging::LOGGING_WARNING);
    CHECK(dir_.CreateUniqueTempDir());
    properties_dir_.emplace("PROPERTY_STANDIN_DIR",
                            dir_.GetPath().Append("properties").value());
    // The factory's hardware file, two levels above the home directory.
    CHECK(base::PathService::Override(kPathKeyHomeDir,
                                      dir_.GetPath().Append("data/home")));
    CHECK(base::CreateDirectory(dir_.GetPath().Append("factory")));
    CHECK(base::WriteFile(dir_.GetPath().Append("factory/hw.txt"),
                          "product=dock\nmemory=512M\nmic=2\namp=tas\n"));
    // A dock that authenticated once.
    prefs_->SetString(kCloudDeviceIdPref, "bench-cloud-id");
    properties_ = CreateSystemProperties();
    delegate_ = CreateOfflineMetricsDelegate(&sys_info_);
    storage_ = std::make_unique<DockStorageManager>(
        dir_.GetPath().Append("local"), "met.", 819200, &no_uploads_);
    storage_->Initialize();
    offline_ = std::make_unique<MetricsServiceOffline>(service_.bundle());
    auto client = std::make_unique<MetricsServiceClientImpl>(
        base::TimeDelta::FromSeconds(300), prefs_.get(), &sys_info_,
        properties_.get(), delegate_.get(), storage_.get());
    auto recorder = std::make_unique<MetricsRecorderImpl>(
        &sys_info_, properties_.get(), delegate_.get(), prefs_.get(),
        client.get());
    recorder_ = recorder.get();
    offline_->Start(std::move(client), std::move(recorder));

    broker_ = std::make_unique<ExternalMojoBroker>(
        dir_.GetPath().Append("broker").value());
    connector_ = test::ConnectInProcess(broker_.get());
    connector_->RegisterService("usb_dock", &service_);
    logger_ = std::make_unique<MetricsLogger>(connector_.get(),
                                              MetricsBackend::kOffline, false);
    // The start-up logs, out of the way.
    Rotate();
  }
  ~Pipeline() {
    logger_.reset();
    offline_.reset();
    storage_.reset();
    Environment().RunUntilIdle();
    base::PathService::RemoveOverrideForTests(kPathKeyHomeDir);
  }

  void RecordThroughLogger(int round) {
    for (int i = 0; i < kEventsPerLog; ++i)
      logger_->RecordEventWithValue(Name(i), round + i);
    bool flushed = false;
    logger_->FlushForTesting(
        base::BindOnce([](bool* done) { *done = true; }, &flushed));
    while (!flushed)
      Environment().RunUntilIdle();
  }

  // 990 histograms of 1,000 buckets with random counts and 10 sparse ones
  // of 1,000 random values with random counts: about 5.7 MB compressed.
  void FillPeerHistogramsToTheirLimits() {
    PeerHistograms* peers = recorder_->peer_histograms().get();
    std::mt19937 random(7);
    const size_t sparse = PeerHistograms::kMaxSparseValues /
                          PeerHistograms::kMaxSparseValuesPerHistogram;
    for (size_t h = 0; h < PeerHistograms::kMaxNames - sparse; ++h) {
      AddRandomCounts(peers->Linear("Peer.Linear." + std::to_string(h), 1,
                                    999, 1000),
                      &random);
    }
    std::uniform_int_distribution<int32_t> value;
    std::uniform_int_distribution<int> count(1, 1000000);
    for (size_t h = 0; h < sparse; ++h) {
      const std::string name = "Peer.Sparse." + std::to_string(h);
      for (size_t v = 0; v < PeerHistograms::kMaxSparseValuesPerHistogram;
           ++v) {
        const int32_t sample = value(random);
        peers->AddSparse(name, sample);
        peers->Sparse(name)->AddCount(sample, count(random));
      }
    }
  }

  void RecordDirectly(int round) {
    for (int i = 0; i < kEventsPerLog; ++i)
      recorder_->RecordActionWithValue(Name(i), round + i, EventSource::Own());
  }

  // The rotation closes the log; the store writes it.
  void Rotate() {
    Environment().FastForwardBy(kRotation);
    Environment().RunUntilIdle();
  }

  // The size of the newest stored file.
  int64_t NewestLogSize() {
    base::FilePath newest;
    base::FileEnumerator files(dir_.GetPath().Append("local"), false,
                               base::FileEnumerator::FILES);
    int64_t newest_id = -1;
    for (base::FilePath path = files.Next(); !path.empty();
         path = files.Next()) {
      const int64_t id = std::stoll(path.BaseName().value().substr(4));
      if (id > newest_id) {
        newest_id = id;
        newest = path;
      }
    }
    int64_t size = 0;
    CHECK(base::GetFileSize(newest, &size));
    return size;
  }

 private:
  static std::string Name(int i) {
    return "Dovrel.Bench.Event" + std::to_string(i % kEventNames);
  }

  // First: the members below need the task environment.
  base::test::TaskEnvironment& env_ = Environment();
  std::unique_ptr<base::StatisticsRecorder> histograms_ =
      base::StatisticsRecorder::CreateTemporaryForTesting();
  base::ScopedTempDir dir_;
  std::optional<base::ScopedEnvironmentVariableOverride> properties_dir_;
  TestLocalState prefs_{
      base::BindRepeating(&MetricsServiceOffline::RegisterPrefs)};
  FakeQuilloSysInfo sys_info_;
  std::unique_ptr<SystemProperties> properties_;
  std::unique_ptr<OfflineMetricsDelegate> delegate_;
  NoUploads no_uploads_;
  std::unique_ptr<DockStorageManager> storage_;
  DockService service_;
  std::unique_ptr<MetricsServiceOffline> offline_;
  MetricsRecorderImpl* recorder_ = nullptr;
  std::unique_ptr<ExternalMojoBroker> broker_;
  std::unique_ptr<ExternalConnector> connector_;
  std::unique_ptr<MetricsLogger> logger_;
};

void SetCounters(benchmark::State& state, Pipeline& pipeline) {
  // CPU seconds (of the whole process) per recorded event.
  state.counters["cpu_per_event"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kEventsPerLog,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["log_bytes_per_1000_events"] =
      static_cast<double>(pipeline.NewestLogSize());
}

void BM_LoggerToStoredFile(benchmark::State& state) {
  Pipeline pipeline;
  int round = 0;
  for (auto _ : state) {
    pipeline.RecordThroughLogger(round++);
    pipeline.Rotate();
  }
  SetCounters(state, pipeline);
}
BENCHMARK(BM_LoggerToStoredFile)->MeasureProcessCPUTime()->Unit(
    benchmark::kMillisecond);

void BM_RecorderToStoredFile(benchmark::State& state) {
  Pipeline pipeline;
  int round = 0;
  for (auto _ : state) {
    pipeline.RecordDirectly(round++);
    pipeline.Rotate();
  }
  SetCounters(state, pipeline);
}
BENCHMARK(BM_RecorderToStoredFile)->MeasureProcessCPUTime()->Unit(
    benchmark::kMillisecond);

void BM_PeersAtTheirLimitsToStoredFile(benchmark::State& state) {
  Pipeline pipeline;
  pipeline.FillPeerHistogramsToTheirLimits();
  int round = 0;
  for (auto _ : state) {
    pipeline.RecordDirectly(round++);
    pipeline.Rotate();
  }
  SetCounters(state, pipeline);
  state.counters["stored_log_bytes"] =
      static_cast<double>(pipeline.NewestLogSize());
}
BENCHMARK(BM_PeersAtTheirLimitsToStoredFile)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_TIME_GOAL("metrics event, logger to stored file, CPU",
                    "BM_LoggerToStoredFile/process_time@cpu_per_event", 10e-6);
BENCHMARK_COMPARE("metrics events through the logger and broker against "
                  "straight into the recorder, CPU",
                  "BM_LoggerToStoredFile/process_time@cpu_per_event",
                  "BM_RecorderToStoredFile/process_time@cpu_per_event", 2.0);
BENCHMARK_COMPARE(
    "a log with other processes' histograms at their limits against one "
    "without, CPU",
    "BM_PeersAtTheirLimitsToStoredFile/process_time@cpu_per_event",
    "BM_RecorderToStoredFile/process_time@cpu_per_event", 40.0);
BENCHMARK_SIZE_GOAL("stored log with other processes' histograms at their "
                    "limits",
                    "BM_PeersAtTheirLimitsToStoredFile/process_time@"
                    "stored_log_bytes",
                    102400);

}  // namespace
}  // namespace ondrel
