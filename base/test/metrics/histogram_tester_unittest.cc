/*
 * Tests HistogramTester against real histograms: first that only samples recorded after its
 * creation count, then that each kind of mismatch is reported with the right message. The second
 * test catches the failures it provokes, so they do not fail the test itself.
 */
#include "base/test/metrics/histogram_tester.h"

#include <memory>

#include "base/metrics/histogram.h"
#include "base/metrics/histogram_functions.h"
#include "base/metrics/statistics_recorder.h"
#include "gmock/gmock.h"
#include "gtest/gtest-spi.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using testing::ElementsAre;

class HistogramTesterTest : public testing::Test {
 protected:
  // A fixture object is made for each test, so each starts with its own recorder and names such as
  // "Missing" are not registered by another test.
  std::unique_ptr<StatisticsRecorder> recorder_ =
      StatisticsRecorder::CreateTemporaryForTesting();
};

TEST_F(HistogramTesterTest, CountsOnlySamplesSinceItWasMade) {
  UmaHistogramCounts100("Before", 5);
  UmaHistogramCounts100("Before", 5);
  HistogramTester tester;
  UmaHistogramCounts100("Before", 5);
  UmaHistogramCounts100("After", 40);  // bucket [40, 42)
  UmaHistogramCounts100("After", 41);
  UmaHistogramCounts100("After", 3);

  // Three samples were recorded in all, two of them before the tester; 3 - 2 leaves 1.
  tester.ExpectUniqueSample("Before", 5, 1);
  // Asking for 41 also counts the sample of 40, since both share a bucket.
  tester.ExpectBucketCount("After", 41, 2);
  tester.ExpectBucketCount("After", 3, 1);
  tester.ExpectBucketCount("Missing", 3, 0);
  tester.ExpectTotalCount("After", 3);
  tester.ExpectTotalCount("Missing", 0);
  EXPECT_THAT(tester.GetAllSamples("After"),
              ElementsAre(Bucket{3, 1}, Bucket{40, 2}));
  EXPECT_TRUE(tester.GetAllSamples("Missing").empty());
}

TEST_F(HistogramTesterTest, ReportsMismatchesAsTestFailures) {
  UmaHistogramCounts100("Mixed", 5);
  HistogramTester tester;
  UmaHistogramCounts100("Mixed", 5);
  // Two samples since creation, three in all: the total check below expects 3 and must fail.
  UmaHistogramCounts100("Mixed", 9);
  struct Case {
    const char* what;
    void (*check)(const HistogramTester&);
    const char* message;
  } cases[] = {
      {"two values are not unique",
       [](const HistogramTester& t) { t.ExpectUniqueSample("Mixed", 5, 1); },
       "got 1 in its bucket and 2 in all"},
      {"a missing histogram has no unique sample",
       [](const HistogramTester& t) { t.ExpectUniqueSample("None", 5, 0); },
       "\"None\" does not exist"},
      {"bucket count",
       [](const HistogramTester& t) { t.ExpectBucketCount("Mixed", 9, 2); },
       "expected 2 samples in the bucket of 9; got 1"},
      {"total count",
       [](const HistogramTester& t) { t.ExpectTotalCount("Mixed", 3); },
       "expected 3 samples in all; got 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Passes only if the check yields exactly one non-fatal failure whose text contains the
    // message.
    EXPECT_NONFATAL_FAILURE(c.check(tester), c.message);
  }
}

}  // namespace
}  // namespace base
