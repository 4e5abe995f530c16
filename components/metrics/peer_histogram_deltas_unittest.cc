#include "components/metrics/peer_histogram_deltas.h"

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/metrics/histogram.h"
#include "base/metrics/histogram_samples.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "components/metrics/compression_utils.h"
#include "components/metrics/test/random_histograms.h"
#include "components/metrics/test/test_metrics_service_client.h"
#include "components/metrics/usage_log.h"
#include "gtest/gtest.h"
#include "service_base/metrics_hashes.h"

namespace ondrel {
namespace {

constexpr int32_t kTargeted = base::HistogramBase::kUmaTargetedHistogramFlag;
constexpr int32_t kPeer = base::HistogramBase::kPeerSourceFlag;
// As the metrics service sets it: 15/16 of the store's largest log.
constexpr size_t kRoom = 96000;
constexpr size_t kStoredLimit = 102400;

constexpr char kHoldingBack[] = "Holding back the new samples of ";

class PeerHistogramDeltasTest : public testing::Test {
 protected:
  std::unique_ptr<UsageLog> MakeLog() {
    return std::make_unique<UsageLog>("client", 1, LogKind::kOngoing, &client_);
  }

  // |count| histograms of other processes, "Peer.10" on (names in the
  // order of their numbers), every bucket with a random count.
  std::vector<base::HistogramBase*> FullPeerHistograms(int count) {
    std::vector<base::HistogramBase*> peers;
    for (int i = 10; i < 10 + count; ++i) {
      peers.push_back(ThousandBucketHistogram("Peer." + std::to_string(i),
                                              kTargeted | kPeer));
      Fill(peers.back());
    }
    return peers;
  }

  void Fill(base::HistogramBase* histogram) {
    recorded_[histogram->histogram_name()] +=
        AddRandomCounts(histogram, &random_);
  }

  // Events that take about |stored| bytes of the log once compressed, as
  // other processes' events may.
  void AddLargeEvents(UsageLog* log, size_t stored) {
    std::uniform_int_distribution<int> character('#', '~');
    for (size_t size = 0; size < stored; size += 3000) {
      std::string report;
      while (report.size() < 3900)
        report += static_cast<char>(character(random_));
      log->mutable_proto()
          ->mutable_quillo_logs()
          ->add_events()
          ->set_audit_report(report);
    }
  }

  // Counts per histogram name hash in |log|.
  static std::map<uint64_t, int64_t> Counts(const UsageLog& log) {
    std::map<uint64_t, int64_t> counts;
    for (const auto& event : log.proto().histogram_event()) {
      for (const auto& bucket : event.bucket())
        counts[event.name_digest()] += bucket.count();
    }
    return counts;
  }

  static size_t StoredSize(const UsageLog& log) {
    std::string serialized, compressed;
    log.EncodeLog(&serialized);
    EXPECT_TRUE(GzipCompress(serialized, &compressed));
    return compressed.size();
  }

  static int32_t Unlogged(base::HistogramBase* histogram) {
    return histogram->SnapshotUnloggedSamples()->TotalCount();
  }

  base::test::TaskEnvironment env_;
  std::unique_ptr<base::StatisticsRecorder> registry_ =
      base::StatisticsRecorder::CreateTemporaryForTesting();
  TestMetricsServiceClient client_;
  std::mt19937 random_{11};
  std::map<std::string, int64_t> recorded_;
};

// Only histograms marked both for the log and as other processes' are
// taken here; with room (or no limit) all of them, each marked as logged;
// with none, in the log's limit or in the room left beyond what the log
// holds, all are held back, unlogged, with one ERROR.
TEST_F(PeerHistogramDeltasTest, TakesOtherProcessesDeltasThatFit) {
  constexpr size_t kAny = PeerHistogramDeltas::kAnyRoom;
  struct Case {
    const char* name;
    size_t max_stored_size;
    size_t room;  // beyond what the log holds already
    bool taken;
  } const kCases[] = {
      {"no limit", 0, kAny, true},
      {"room", kRoom, kAny, true},
      {"no room", 1, kAny, false},
      {"no limit, room left", 0, 1000, true},
      {"no limit, no room left", 0, 0, false},
      {"room, no room left", kRoom, 10, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto registry = base::StatisticsRecorder::CreateTemporaryForTesting();
    base::HistogramBase* own =
        base::Histogram::FactoryGet("Own", 1, 100, 10, kTargeted);
    base::HistogramBase* untargeted =
        base::SparseHistogram::FactoryGet("Untargeted", kPeer);
    base::HistogramBase* bucketed =
        base::Histogram::FactoryGet("Peer.A", 1, 100, 10, kTargeted | kPeer);
    base::HistogramBase* sparse =
        base::SparseHistogram::FactoryGet("Peer.B", kTargeted | kPeer);
    base::HistogramBase* empty =
        base::SparseHistogram::FactoryGet("Peer.C", kTargeted | kPeer);
    for (base::HistogramBase* h : {own, untargeted, bucketed, sparse})
      h->AddCount(5, 2);

    std::unique_ptr<UsageLog> log = MakeLog();
    base::test::ScopedLogCapture capture;
    const size_t held_back =
        PeerHistogramDeltas(c.max_stored_size)
            .AddTo(log.get(), base::StatisticsRecorder::GetHistograms(),
                   c.room);

    EXPECT_EQ(held_back, c.taken ? 0u : 2u);
    EXPECT_EQ(capture.CountContaining(std::string(kHoldingBack) +
                                      "2 histograms of other processes"),
              c.taken ? 0u : 1u);
    const std::map<uint64_t, int64_t> counts = Counts(*log);
    EXPECT_EQ(counts.size(), c.taken ? 2u : 0u);
    EXPECT_EQ(log->samples_count(), c.taken ? 4 : 0);
    for (base::HistogramBase* h : {bucketed, sparse}) {
      EXPECT_EQ(counts.count(HashMetricName(h->histogram_name())), c.taken);
      EXPECT_EQ(Unlogged(h), c.taken ? 0 : 2);
    }
    EXPECT_FALSE(counts.count(HashMetricName("Peer.C")));
    // Not this pass's to take.
    EXPECT_EQ(Unlogged(own), 2);
    EXPECT_EQ(Unlogged(untargeted), 2);
    EXPECT_EQ(Unlogged(empty), 0);
  }
}

// Other processes at work: 20 histograms of 1,000 buckets with random
// counts (about 115,000 bytes compressed) and events that take 64,000 of
// the log. Each log stays below the store's limit once compressed; what
// one holds back comes in the next ones, every count exactly once.
TEST_F(PeerHistogramDeltasTest, HeldBackDeltasComeInLaterLogs) {
  const std::vector<base::HistogramBase*> peers = FullPeerHistograms(20);

  PeerHistogramDeltas deltas(kRoom);
  std::map<uint64_t, int64_t> logged;
  base::test::ScopedLogCapture capture;
  int logs = 0;
  for (size_t held_back = 1; held_back > 0; ++logs) {
    ASSERT_LT(logs, 20);
    std::unique_ptr<UsageLog> log = MakeLog();
    AddLargeEvents(log.get(), 64000);
    held_back =
        deltas.AddTo(log.get(), base::StatisticsRecorder::GetHistograms());
    const size_t stored = StoredSize(*log);
    EXPECT_LE(stored, kStoredLimit);
    if (held_back > 0) {
      // Full, not merely started.
      EXPECT_GT(stored, kRoom - 10000);
      EXPECT_GT(log->proto().histogram_event_size(), 0);
    }
    for (const auto& [name, count] : Counts(*log)) logged[name] += count;
  }
  EXPECT_GT(logs, 4);
  EXPECT_EQ(capture.CountContaining(kHoldingBack),
            static_cast<size_t>(logs - 1));
  for (base::HistogramBase* h : peers) {
    EXPECT_EQ(logged[HashMetricName(h->histogram_name())],
              recorded_[h->histogram_name()])
        << h->histogram_name();
    EXPECT_EQ(Unlogged(h), 0);
  }
}

// Histograms that keep growing early in the name order do not hold back
// the later ones for ever: a pass starts where the last one held back.
// Three of the ten fit in a log beside other processes' events, and all
// of them grow before each log.
TEST_F(PeerHistogramDeltasTest, APassStartsWhereTheLastHeldBack) {
  const std::vector<base::HistogramBase*> peers = FullPeerHistograms(10);

  PeerHistogramDeltas deltas(kRoom);
  std::set<uint64_t> logged;
  base::test::ScopedLogCapture quiet;
  for (int log_number = 0; log_number < 4; ++log_number) {
    std::unique_ptr<UsageLog> log = MakeLog();
    AddLargeEvents(log.get(), 64000);
    EXPECT_GT(
        deltas.AddTo(log.get(), base::StatisticsRecorder::GetHistograms()), 0u);
    for (const auto& [name, count] : Counts(*log)) logged.insert(name);
    for (base::HistogramBase* h : peers) Fill(h);
  }
  for (base::HistogramBase* h : peers) {
    EXPECT_TRUE(logged.count(HashMetricName(h->histogram_name())))
        << h->histogram_name();
  }
}

}  // namespace
}  // namespace ondrel
