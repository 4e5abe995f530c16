#include "metrics/peer_histograms.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram.h"
#include "base/metrics/histogram_functions.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "metrics/event_source.h"

namespace ondrel {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

class PeerHistogramsTest : public testing::Test {
 protected:
  std::unique_ptr<base::StatisticsRecorder> registry_ =
      base::StatisticsRecorder::CreateTemporaryForTesting();
  base::scoped_refptr<PeerHistograms> peers_ =
      base::MakeRefCounted<PeerHistograms>();
};

size_t BucketCount(base::HistogramBase* histogram) {
  return static_cast<base::Histogram*>(histogram)->bucket_count();
}

// Arguments at and beyond the limits never end the process: they make a
// histogram with normalised arguments, or the dummy.
TEST_F(PeerHistogramsTest, ArgumentsAtTheLimits) {
  using Get = std::function<base::HistogramBase*(PeerHistograms*)>;
  struct Case {
    const char* name;
    Get get;
    size_t buckets;  // 0: the dummy
  } const kCases[] = {
      {"plain", [](auto* p) { return p->Exponential("a", 1, 100, 50); }, 50},
      {"huge bucket count is capped",
       [](auto* p) { return p->Exponential("b", 1, kMax, kMax); },
       static_cast<size_t>(PeerHistograms::kMaxBuckets)},
      {"64-bit bucket count",
       [](auto* p) { return p->Exponential("c", 1, kMax, int64_t{1} << 40); },
       static_cast<size_t>(PeerHistograms::kMaxBuckets)},
      {"more buckets than values",
       [](auto* p) { return p->Exponential("d", 1, 5, 900); }, 6},
      {"minimum below 1 is 1",
       [](auto* p) { return p->Exponential("e", kMin, 10, 5); }, 5},
      {"negative bucket count",
       [](auto* p) { return p->Exponential("f", 1, 100, -1); }, 0},
      {"maximum below the minimum",
       [](auto* p) { return p->Exponential("g", 100, 1, 10); }, 0},
      {"enumeration", [](auto* p) { return p->Enumeration("h", 10); }, 11},
      {"enumeration at INT32_MAX",
       [](auto* p) { return p->Enumeration("i", kMax); },
       static_cast<size_t>(PeerHistograms::kMaxBuckets)},
      {"enumeration of nothing",
       [](auto* p) { return p->Enumeration("j", 0); }, 0},
      {"negative enumeration",
       [](auto* p) { return p->Enumeration("k", kMin); }, 0},
      {"linear", [](auto* p) { return p->Linear("l", 1, 10, 11); }, 11},
  };
  base::test::ScopedLogCapture log;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    base::HistogramBase* histogram = c.get(peers_.get());
    if (c.buckets == 0) {
      EXPECT_EQ(histogram, base::DummyHistogram::GetInstance());
      continue;
    }
    ASSERT_NE(histogram, base::DummyHistogram::GetInstance());
    EXPECT_EQ(BucketCount(histogram), c.buckets);
    EXPECT_TRUE(histogram->flags() &
                base::HistogramBase::kUmaTargetedHistogramFlag);
    histogram->Add(kMax);  // Clamped into the last bucket.
    histogram->Add(kMin);
    EXPECT_EQ(histogram->SnapshotSamples()->TotalCount(), 2);
  }
  EXPECT_EQ(peers_->names_created(), 8u);
}

// Every histogram a peer's sample reaches is marked as one other processes
// add to, also one the daemon made itself; histograms peers never touched
// and the dummy are not.
TEST_F(PeerHistogramsTest, HistogramsPeersAddToAreMarked) {
  constexpr int32_t kPeer = base::HistogramBase::kPeerSourceFlag;
  base::LinearHistogram::FactoryGet("own.Linear", 1, 10, 11, 0);
  base::HistogramBase* own_sparse = base::SparseHistogram::FactoryGet(
      "own.Sparse", base::HistogramBase::kUmaTargetedHistogramFlag);
  base::HistogramBase* untouched =
      base::LinearHistogram::FactoryGet("own.Untouched", 1, 10, 11, 0);
  using Get = std::function<base::HistogramBase*()>;
  struct Case {
    const char* name;
    Get get;
  } const kCases[] = {
      {"exponential", [&] { return peers_->Exponential("a", 1, 100, 50); }},
      {"linear", [&] { return peers_->Linear("b", 1, 10, 11); }},
      {"enumeration", [&] { return peers_->Enumeration("c", 10); }},
      {"sparse", [&] { return peers_->Sparse("d"); }},
      {"sparse sample",
       [&] {
         peers_->AddSparse("e", 3);
         return base::StatisticsRecorder::FindHistogram("e");
       }},
      {"the daemon's linear, from its own loggers",
       [&] {
         return peers_->Enumeration("own.Linear", 10, EventSource::Own());
       }},
      {"the daemon's sparse, from its own loggers",
       [&] {
         peers_->AddSparse("own.Sparse", 3, EventSource::Own());
         return own_sparse;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    base::HistogramBase* histogram = c.get();
    ASSERT_TRUE(histogram);
    ASSERT_NE(histogram, base::DummyHistogram::GetInstance());
    EXPECT_TRUE(histogram->flags() & kPeer);
  }
  EXPECT_FALSE(untouched->flags() & kPeer);
  base::test::ScopedLogCapture quiet;
  EXPECT_EQ(peers_->Exponential("own.Untouched", 1, 100, 50),
            base::DummyHistogram::GetInstance());
  EXPECT_FALSE(untouched->flags() & kPeer);
  EXPECT_FALSE(base::DummyHistogram::GetInstance()->flags() & kPeer);
}

// A name taken by another type or by other arguments drops the samples.
TEST_F(PeerHistogramsTest, NameClashGivesTheDummy) {
  base::HistogramBase* sparse = peers_->Sparse("clash");
  EXPECT_EQ(peers_->Exponential("clash", 1, 100, 50),
            base::DummyHistogram::GetInstance());
  base::HistogramBase* exponential = peers_->Exponential("e", 1, 100, 50);
  EXPECT_EQ(peers_->Exponential("e", 1, 100, 50), exponential);
  EXPECT_EQ(peers_->Exponential("e", 1, 100, 51),
            base::DummyHistogram::GetInstance());
  EXPECT_EQ(peers_->Linear("e", 1, 100, 50),
            base::DummyHistogram::GetInstance());
  EXPECT_EQ(peers_->Sparse("clash"), sparse);
  EXPECT_EQ(peers_->names_created(), 2u);
}

// A peer that keeps naming a histogram with another type or other
// arguments than it has, or with arguments no histogram takes: its samples
// are dropped with an ERROR, the first and then one per 1,000 samples.
TEST_F(PeerHistogramsTest, RefusedSamplesAreLoggedAtARate) {
  using Add = std::function<void(PeerHistograms*)>;
  struct Case {
    const char* what;
    Add add;
    const char* error;
  } const kCases[] = {
      {"a sparse sample of an exponential histogram",
       [](auto* p) { p->AddSparse("exponential", 1); },
       "Dropping samples of histogram exponential as SPARSE_HISTOGRAM: the "
       "name exists as HISTOGRAM"},
      {"an exponential sample of a sparse histogram",
       [](auto* p) { p->Exponential("sparse", 1, 100, 50)->Add(1); },
       "Dropping samples of histogram sparse as HISTOGRAM (1, 100, 50): the "
       "name exists as SPARSE_HISTOGRAM"},
      {"other bucket arguments",
       [](auto* p) { p->Exponential("exponential", 1, 100, 51)->Add(1); },
       "Dropping samples of histogram exponential as HISTOGRAM (1, 100, "
       "51): the name exists with other arguments"},
      {"an enumeration of an exponential histogram",
       [](auto* p) { p->Enumeration("exponential", 10)->Add(1); },
       "Dropping samples of histogram exponential as LINEAR_HISTOGRAM (1, "
       "10, 11): the name exists as HISTOGRAM"},
      {"arguments no histogram takes",
       [](auto* p) { p->Exponential("new", 100, 1, 10)->Add(1); },
       "Dropping samples of histogram new as HISTOGRAM (100, 1, 10): its "
       "arguments are not valid"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case counts its lines afresh, with the histograms a peer made.
    auto registry = base::StatisticsRecorder::CreateTemporaryForTesting();
    auto peers = base::MakeRefCounted<PeerHistograms>();
    peers->Exponential("exponential", 1, 100, 50);
    peers->Sparse("sparse");
    base::test::ScopedLogCapture log;
    for (int i = 0; i < 1500; ++i) c.add(peers.get());
    EXPECT_EQ(log.records().size(), 2u);
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.error));
  }
  EXPECT_EQ(base::StatisticsRecorder::FindHistogram("new"), nullptr);
}

// The names the daemon records itself are its own: another process can
// neither make one first (as another type, the daemon's samples would be
// dropped) nor add to the daemon's (its delta would be held back with the
// peers'). Their samples are refused at the refusals' rate.
TEST_F(PeerHistogramsTest, TheDaemonsOwnNamesAreRefused) {
  struct Case {
    const char* name;
    bool own;
  } const kCases[] = {
      {"KPX.ProtoCompressionRatio", true},
      {"KPX.Some.Later.Name", true},
      {"Stability.Counts2", true},
      {"Variations.SafeMode.Streak.Crashes", true},
      {"Settings.JsonDataReadSizeKilobytes.Local_State", true},
      {"Net.TcpRtt.AtDisconnect", true},
      {"DataPack.Load", true},
      {"ImportantFile.TimeToWrite.MetricsStore", true},
      {"ImportantFile.TempFileFailures", true},
      {"Startup.FirstPaint.App", true},
      {"Media.Playback.App", true},
      {"Net.Wifi.Signal", false},
      {"DataPack.Load.Other", false},
      {"KPXExtra", false},
      {"Quillo.Peer", false},
  };
  base::test::ScopedLogCapture log;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    peers_->AddSparse(c.name, 7);
    EXPECT_EQ(base::StatisticsRecorder::FindHistogram(c.name) != nullptr,
              !c.own);
    EXPECT_EQ(peers_->Fits(c.name, base::SPARSE_HISTOGRAM, 0, 0, 0),
              !c.own);
  }
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Dropping samples of histogram "
                           "KPX.ProtoCompressionRatio as SPARSE_HISTOGRAM: "
                           "the daemon records this name itself"));

  // The daemon's own samples then go where they belong, without a line.
  log.Clear();
  for (int i = 0; i < 5; ++i)
    base::UmaHistogramPercentage("KPX.ProtoCompressionRatio", 50);
  EXPECT_TRUE(log.records().empty());
  base::HistogramBase* own =
      base::StatisticsRecorder::FindHistogram("KPX.ProtoCompressionRatio");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->SnapshotSamples()->GetCount(50), 5);

  // A peer's samples of the same type stay out of it, unmarked.
  auto peers = base::MakeRefCounted<PeerHistograms>();
  for (int i = 0; i < 1500; ++i)
    peers->Linear("KPX.ProtoCompressionRatio", 1, 101, 102)->Add(1);
  EXPECT_EQ(own->SnapshotSamples()->TotalCount(), 5);
  EXPECT_FALSE(own->flags() & base::HistogramBase::kPeerSourceFlag);
  EXPECT_EQ(log.records().size(), 2u);
}

TEST_F(PeerHistogramsTest, NewNamesAreCapped) {
  auto peers = base::MakeRefCounted<PeerHistograms>(/*max_names=*/2);
  // The daemon's own histograms are not counted and stay reachable to its
  // own loggers.
  base::UmaHistogramCounts100("Own", 1);
  base::test::ScopedLogCapture log;
  ASSERT_NE(peers->Sparse("one"), base::DummyHistogram::GetInstance());
  ASSERT_NE(peers->Exponential("two", 1, 100, 50),
            base::DummyHistogram::GetInstance());
  EXPECT_EQ(peers->Sparse("three"), base::DummyHistogram::GetInstance());
  EXPECT_EQ(peers->Sparse("four"), base::DummyHistogram::GetInstance());
  EXPECT_EQ(log.CountContaining("histograms were already created for other "
                                "processes"),
            1u);
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Dropping samples of histogram three: 2 "
                           "histograms were already created for other "
                           "processes"));
  EXPECT_NE(peers->Sparse("one"), base::DummyHistogram::GetInstance());
  EXPECT_NE(peers->Exponential("Own", 1, 100, 50, EventSource::Own()),
            base::DummyHistogram::GetInstance());
  EXPECT_EQ(base::StatisticsRecorder::FindHistogram("three"), nullptr);
}

// Each source but the daemon's own creates at most its share of the names,
// so one cannot take them all from the others; what one created the others
// may add to. The daemon's own loggers are bounded by their code.
TEST_F(PeerHistogramsTest, EachSourceCreatesAtMostItsShareOfNames) {
  auto peers = base::MakeRefCounted<PeerHistograms>(/*max_names=*/4,
                                                    /*max_names_per_source=*/2);
  const EventSource first = EventSource::User(1001);
  const EventSource second = EventSource::User(1002);
  const EventSource file = EventSource::SampleFile();
  base::test::ScopedLogCapture log;
  struct Case {
    const char* name;
    EventSource source;
    bool created;
  } const kCases[] = {
      {"first.a", first, true},
      {"first.b", first, true},
      {"first.c", first, false},  // its share
      {"second.a", second, true},
      {"file.a", file, true},
      {"file.b", file, false},  // all other sources' names
      {"own.a", EventSource::Own(), true},
      {"own.b", EventSource::Own(), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(peers->Sparse(c.name, c.source) !=
                  base::DummyHistogram::GetInstance(),
              c.created);
  }
  EXPECT_EQ(peers->names_created(), 4u);
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Dropping samples of histogram first.c: 2 "
                           "histograms were already created for its source, "
                           "the most for one"));
  // Names that exist are shared, whoever made them.
  EXPECT_NE(peers->Sparse("second.a", first),
            base::DummyHistogram::GetInstance());
  EXPECT_NE(peers->Sparse("own.a", second),
            base::DummyHistogram::GetInstance());
}

// A histogram the daemon's code made without this object is the daemon's,
// whatever its name: other sources' samples stay out of it (unmarked), the
// daemon's own loggers' go in.
TEST_F(PeerHistogramsTest, HistogramsTheDaemonMadeAreItsOwn) {
  base::HistogramBase* own =
      base::LinearHistogram::FactoryGet("Daemon.Made", 1, 10, 11, 0);
  base::HistogramBase* own_sparse = base::SparseHistogram::FactoryGet(
      "Daemon.Sparse", base::HistogramBase::kUmaTargetedHistogramFlag);
  base::test::ScopedLogCapture log;
  for (EventSource peer : {EventSource::User(1001), EventSource::SampleFile(),
                           EventSource::UnknownProcess()}) {
    EXPECT_EQ(peers_->Linear("Daemon.Made", 1, 10, 11, peer),
              base::DummyHistogram::GetInstance());
    EXPECT_FALSE(peers_->Fits("Daemon.Made", base::LINEAR_HISTOGRAM, 1, 10,
                              11, peer));
    peers_->AddSparse("Daemon.Sparse", 3, peer);
  }
  EXPECT_EQ(own->SnapshotSamples()->TotalCount(), 0);
  EXPECT_EQ(own_sparse->SnapshotSamples()->TotalCount(), 0);
  EXPECT_FALSE(own->flags() & base::HistogramBase::kPeerSourceFlag);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Dropping samples of histogram Daemon.Made as "
                           "LINEAR_HISTOGRAM (1, 10, 11): the daemon records "
                           "this name itself"));
  EXPECT_NE(peers_->Linear("Daemon.Made", 1, 10, 11, EventSource::Own()),
            base::DummyHistogram::GetInstance());
}

// A sparse histogram keeps a counter per distinct value: new values beyond
// the limits (per histogram, then in all) are dropped, kept ones count on.
TEST_F(PeerHistogramsTest, SparseValuesAreCapped) {
  auto peers = base::MakeRefCounted<PeerHistograms>(
      PeerHistograms::kMaxNames,
      PeerHistograms::SparseLimits{.per_histogram = 3, .total = 5});
  base::test::ScopedLogCapture log;
  const struct {
    const char* name;
    int32_t sample;
  } kAdds[] = {
      {"a", 1}, {"a", 2}, {"a", -3},
      {"a", 4},             // a fourth value of "a"
      {"a", 1}, {"a", -3},  // kept values
      {"b", 10}, {"b", 20},
      {"b", 30},  // a sixth value in all
      {"b", 20}, {"c", 1},
  };
  for (const auto& add : kAdds) peers->AddSparse(add.name, add.sample);

  const struct {
    const char* name;
    int32_t sample;
    int count;
  } kCounts[] = {
      {"a", 1, 2}, {"a", 2, 1}, {"a", -3, 2}, {"a", 4, 0}, {"b", 10, 1},
      {"b", 20, 2}, {"b", 30, 0}, {"c", 1, 0},
  };
  for (const auto& c : kCounts) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.sample));
    EXPECT_EQ(peers->Sparse(c.name)->SnapshotSamples()->GetCount(c.sample),
              c.count);
  }
  // Rate-limited: the first drop only.
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Dropping new value 4 of sparse histogram a: at "
                           "most 3 distinct values per histogram and 5 in "
                           "all are kept for other processes"));
}

// The stated limits: one histogram fed far more distinct values than it
// may keep.
TEST_F(PeerHistogramsTest, SparseValuesAtTheDefaultLimits) {
  constexpr int32_t kPerHistogram =
      static_cast<int32_t>(PeerHistograms::kMaxSparseValuesPerHistogram);
  base::test::ScopedLogCapture log;
  for (int32_t value = 0; value < 2 * kPerHistogram; ++value)
    peers_->AddSparse("many", value);
  int32_t kept = 0;
  for (int32_t value = 0; value < 2 * kPerHistogram; ++value)
    kept += peers_->Sparse("many")->SnapshotSamples()->GetCount(value);
  EXPECT_EQ(kept, kPerHistogram);
  EXPECT_EQ(log.CountContaining("of sparse histogram many"), 1u);

  // The total: other histograms fill what is left, and no more.
  const int32_t histograms = static_cast<int32_t>(
      PeerHistograms::kMaxSparseValues /
      PeerHistograms::kMaxSparseValuesPerHistogram);
  for (int32_t h = 1; h < histograms + 1; ++h) {
    for (int32_t value = 0; value < kPerHistogram; ++value)
      peers_->AddSparse("h" + std::to_string(h), value);
  }
  EXPECT_EQ(peers_->Sparse("h" + std::to_string(histograms - 1))
                ->SnapshotSamples()
                ->TotalCount(),
            kPerHistogram);
  EXPECT_EQ(peers_->Sparse("h" + std::to_string(histograms))
                ->SnapshotSamples()
                ->TotalCount(),
            0);
}

TEST_F(PeerHistogramsTest, FitsChecksWithoutALogLine) {
  peers_->Exponential("h", 1, 100, 50);
  base::test::ScopedLogCapture log;
  EXPECT_TRUE(peers_->Fits("h", base::HISTOGRAM, 1, 100, 50));
  EXPECT_TRUE(peers_->Fits("h", base::HISTOGRAM, 0, 100, 50))
      << "the minimum is normalised to 1";
  EXPECT_FALSE(peers_->Fits("h", base::HISTOGRAM, 1, 100, 49));
  EXPECT_FALSE(peers_->Fits("h", base::LINEAR_HISTOGRAM, 1, 100, 50));
  EXPECT_TRUE(peers_->Fits("new", base::LINEAR_HISTOGRAM, 1, kMax,
                                   int64_t{kMax} + 1));
  EXPECT_FALSE(peers_->Fits("new", base::HISTOGRAM, 5, 5, 10));
  EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace ondrel
