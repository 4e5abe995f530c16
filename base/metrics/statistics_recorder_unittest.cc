/*
 * Checks listing, nesting and concurrent creation in the registry. Each test first installs a
 * temporary recorder, so names registered elsewhere don't show up and its own names vanish with
 * it. Histograms are made through their factories, which register them.
 */
#include "base/metrics/statistics_recorder.h"

#include <memory>
#include <thread>
#include <vector>

#include "base/metrics/histogram.h"
#include "base/metrics/sparse_histogram.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using testing::ElementsAre;

// Keeps the order GetHistograms returns, so tests can check the sorting.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (HistogramBase* h : StatisticsRecorder::GetHistograms()) {
    names.push_back(h->histogram_name());
  }
  return names;
}

TEST(StatisticsRecorderTest, ListsHistogramsSortedByName) {
  auto recorder = StatisticsRecorder::CreateTemporaryForTesting();
  SparseHistogram::FactoryGet("b.Sparse", 0);
  Histogram::FactoryGet("c.Exp", 1, 10, 5, 0);
  LinearHistogram::FactoryGet("a.Linear", 1, 10, 11, 0);
  Histogram::FactoryGet("B.Upper", 1, 10, 5, 0);
  // Names compare by character code, which puts the capital B before the lowercase a.
  EXPECT_THAT(Names(), ElementsAre("B.Upper", "a.Linear", "b.Sparse", "c.Exp"));
  EXPECT_EQ(StatisticsRecorder::FindHistogram("nope"), nullptr);
}

TEST(StatisticsRecorderTest, TemporaryRecorderHidesAndRestoresTheOuterOne) {
  auto outer = StatisticsRecorder::CreateTemporaryForTesting();
  HistogramBase* kept = Histogram::FactoryGet("Kept", 1, 10, 5, 0);
  // Declared outside the block so that it can be used after the inner recorder is gone.
  HistogramBase* inner_made;
  {
    auto inner = StatisticsRecorder::CreateTemporaryForTesting();
    EXPECT_EQ(StatisticsRecorder::FindHistogram("Kept"), nullptr);
    // The same name may take another shape in the inner registry.
    inner_made = LinearHistogram::FactoryGet("Kept", 1, 10, 11, 0);
    EXPECT_NE(inner_made, kept);
    EXPECT_THAT(Names(), ElementsAre("Kept"));
  }
  // Destroying the inner recorder makes the outer one current again, with its own entry for the
  // name untouched.
  EXPECT_EQ(StatisticsRecorder::FindHistogram("Kept"), kept);
  // Histograms of a gone registry stay usable by whoever holds them.
  inner_made->Add(3);
  EXPECT_EQ(inner_made->SnapshotSamples()->TotalCount(), 1);
}

TEST(StatisticsRecorderTest, ThreadsCreatingOneNameGetOneHistogram) {
  auto recorder = StatisticsRecorder::CreateTemporaryForTesting();
  constexpr int kThreads = 4;
  // Sized up front so that each thread writes only its own slot and needs no lock.
  std::vector<HistogramBase*> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&got, t] {
      HistogramBase* h = nullptr;
      for (int i = 0; i < 200; ++i) {
        // Asking again in each round covers both the race to create the name and lookups of the
        // finished histogram.
        h = Histogram::FactoryGet("Contended", 1, 100, 20, 0);
        h->Add(i);
      }
      got[t] = h;
    });
  }
  // Joining first makes the threads' writes to got visible here.
  for (std::thread& t : threads) t.join();
  for (HistogramBase* h : got) EXPECT_EQ(h, got[0]);
  // All 800 samples must be in the one histogram; any added to a discarded duplicate would be
  // missing. Values above the maximum of 100 count as well.
  EXPECT_EQ(got[0]->SnapshotSamples()->TotalCount(), kThreads * 200);
}

}  // namespace
}  // namespace base
