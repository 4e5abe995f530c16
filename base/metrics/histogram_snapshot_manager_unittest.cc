/*
 * Drives the snapshot manager against real histograms in a temporary registry and notes what
 * reaches the flattener. Taking a delta uses up its samples, so the passes within a test depend on
 * each other and their order is part of what is checked. Histograms that a pass skips must still
 * have their samples in a later one.
 */
#include "base/metrics/histogram_snapshot_manager.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/metrics/histogram.h"
#include "base/metrics/histogram_flattener.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using testing::ElementsAre;
using testing::Pair;

// Records (name, total count) of every delta it is given.
class RecordingFlattener : public HistogramFlattener {
 public:
  void RecordDelta(const HistogramBase& histogram,
                   const HistogramSamples& snapshot) override {
    // Copies the name and the total, because the manager destroys each delta once this call has
    // returned.
    deltas.emplace_back(histogram.histogram_name(), snapshot.TotalCount());
  }
  std::vector<std::pair<std::string, int>> deltas;
};

class HistogramSnapshotManagerTest : public testing::Test {
 protected:
  // Declared first and so destroyed last, after the manager and the flattener.
  std::unique_ptr<StatisticsRecorder> recorder_ =
      StatisticsRecorder::CreateTemporaryForTesting();
  RecordingFlattener flattener_;
  // Holds a pointer to flattener_, so it has to be declared after it.
  HistogramSnapshotManager manager_{&flattener_};
};

TEST_F(HistogramSnapshotManagerTest, PassesNewSamplesOfFlaggedHistograms) {
  constexpr int32_t kTargeted = HistogramBase::kUmaTargetedHistogramFlag;
  constexpr int32_t kStability = HistogramBase::kUmaStabilityHistogramFlag;
  HistogramBase* plain = Histogram::FactoryGet("a.Plain", 1, 100, 10, 0);
  HistogramBase* targeted =
      Histogram::FactoryGet("b.Targeted", 1, 100, 10, kTargeted);
  HistogramBase* stability = SparseHistogram::FactoryGet("c.Stab", kStability);
  // Carries the flag but never gets a sample, so it must not appear in any list.
  Histogram::FactoryGet("d.Empty", 1, 100, 10, kTargeted);
  plain->Add(1);
  targeted->AddCount(1, 2);
  stability->Add(-4);

  // The stability row has to come first: the targeted pass would otherwise take c.Stab's sample as
  // well.
  struct Case {
    int32_t required;
    std::vector<std::pair<std::string, int>> want;
  } cases[] = {
      // Stability histograms carry the targeted bit too.
      {kStability, {{"c.Stab", 1}}},
      {kTargeted, {{"b.Targeted", 2}}},  // c.Stab's delta went above
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.required);
    // The list grows with each RecordDelta, so it is emptied before every pass.
    flattener_.deltas.clear();
    manager_.PrepareDeltas(StatisticsRecorder::GetHistograms(), c.required);
    EXPECT_EQ(flattener_.deltas, c.want);
  }

  // The unflagged histogram kept its sample; nothing new elsewhere.
  flattener_.deltas.clear();
  targeted->Add(50);
  // Requiring no flags lets every histogram through. b.Targeted shows 1, not 3, because its first
  // two samples left in the table's second pass.
  manager_.PrepareDeltas(StatisticsRecorder::GetHistograms(), 0);
  EXPECT_THAT(flattener_.deltas,
              ElementsAre(Pair("a.Plain", 1), Pair("b.Targeted", 1)));
}

TEST_F(HistogramSnapshotManagerTest, LeavesHistogramsWithAnExcludedFlag) {
  constexpr int32_t kTargeted = HistogramBase::kUmaTargetedHistogramFlag;
  constexpr int32_t kPeer = HistogramBase::kPeerSourceFlag;
  HistogramBase* own = Histogram::FactoryGet("a.Own", 1, 100, 10, kTargeted);
  HistogramBase* peer = SparseHistogram::FactoryGet("b.Peer", kTargeted);
  own->Add(1);
  peer->Add(2);
  // A flag set after the histogram was made counts too.
  peer->SetFlags(kPeer);

  // b.Peer carries the targeted bit too, so only the excluded flag keeps it out.
  manager_.PrepareDeltas(StatisticsRecorder::GetHistograms(), kTargeted,
                         kPeer);
  EXPECT_THAT(flattener_.deltas, ElementsAre(Pair("a.Own", 1)));

  // The excluded one kept its sample for a pass that takes it.
  flattener_.deltas.clear();
  // Both bits are now required, and a.Own is left out for lacking the peer bit.
  manager_.PrepareDeltas(StatisticsRecorder::GetHistograms(),
                         kTargeted | kPeer);
  EXPECT_THAT(flattener_.deltas, ElementsAre(Pair("b.Peer", 1)));
}

}  // namespace
}  // namespace base
