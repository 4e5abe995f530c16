// The clock loop takes whatever its driver files hold: the adjustment
// file's text, timestamp batches of any value, and (through the adjuster)
// any ppm. None of it may crash, overflow, hand the filters a span whose
// periods are not its nearest whole number of expected intervals, let the
// long baseline push a ratio (rather than hold it back toward 1) or grow
// past its bound, or command or write a trim that is not a number or lies
// beyond the clock's largest trim.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "device/clock_source/adjustable_clock_source_posix.h"
#include "device/clock_source/clock_adjuster_adaptive.h"
#include "device/clock_source/long_baseline.h"
#include "device/clock_source/test/fake_clock_source.h"
#include "device/clock_source/tick_lattice.h"
#include "device/clock_source/timestamp_metrics.h"

namespace {

// Finite and within the largest trim either way.
bool PlausibleTrim(float ppm) {
  return std::isfinite(ppm) &&
         std::fabs(ppm) <= ondrel::AdjustableClockSource::kMaxAdjustmentPpm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetMinLogLevel(logging::LOGGING_FATAL);
  using namespace ondrel;

  ParseClockAdjustment(
      std::string_view(reinterpret_cast<const char*>(data), size));

  std::vector<int64_t> timestamps(size / sizeof(int64_t));
  if (!timestamps.empty())
    std::memcpy(timestamps.data(), data, timestamps.size() * sizeof(int64_t));

  // The first timestamp, if any, sets the tick; the rest is a batch.
  const int64_t tick_us =
      timestamps.empty() ? 1000 : std::llabs(timestamps[0] % 100000);
  FakeClockSource reference(base::Microseconds(tick_us));
  FakeAdjustableClockSource adjusting(base::Microseconds(tick_us));
  {
    ClockAdjusterAdaptive adjuster(&reference, &adjusting,
                                   ClockAdjusterAdaptive::kFrequencyMin,
                                   ClockAdjusterAdaptive::kFrequencyMax);
    // Long windows: nothing is reported, so no state monitor is needed.
    TimestampMetrics metrics("RefClock", &reference, base::Seconds(1),
                             {{base::Hours(1000), "long"}}, nullptr);
    adjuster.SetBufferLevelRecovery(size % 2 == 0);
    adjuster.OnAudioBufferDelayComputed(static_cast<double>(size) * 100);
    reference.Deliver(timestamps);
    reference.Deliver(timestamps);
    for (float ppm : adjusting.adjustments) {
      if (!PlausibleTrim(ppm)) std::abort();
    }
  }

  // Whatever the ticks, the filters are given only spans of 1 to 11
  // periods (short of a gap), each within half a period of its periods;
  // the long baseline they feed stays within its bound and only ever
  // holds a ratio back toward 1.
  const base::TimeDelta expected = base::Microseconds(tick_us);
  TickLattice lattice(expected);
  LongBaseline baseline(expected);
  baseline.Restart(base::Microseconds(timestamps.empty() ? 0 : timestamps[0]));
  const auto check = [&](const TickLattice::Result& result,
                         base::TimeDelta last_tick) {
    if (result.begun) baseline.NewLattice(last_tick);
    for (int j = 0; j < result.span_count; ++j) {
      const TickLattice::Span& span = result.spans[j];
      if (span.periods < 1 || span.periods > TickLattice::kGapFactor + 1 ||
          (span.length - expected * span.periods).magnitude() * 2 >=
              expected) {
        std::abort();
      }
      baseline.AddMeasured(span.periods, span.length);
    }
    if (baseline.periods() >= LongBaseline::kWindowPeriods +
                                  LongBaseline::kMaxStretchPeriods +
                                  LongBaseline::kBlockPeriods) {
      std::abort();
    }
    for (double ratio : {0.99, 0.9999, 1.0, 1.0001, 1.01}) {
      const double held = baseline.Restrain(ratio);
      if (held < std::min(1.0, ratio) || held > std::max(1.0, ratio))
        std::abort();
    }
  };
  for (size_t i = 1; i < timestamps.size(); ++i) {
    const base::TimeDelta last_tick = base::Microseconds(timestamps[i - 1]);
    check(lattice.Add(base::Microseconds(timestamps[i]) - last_tick),
          last_tick);
    if (i % 64 == 0) check(lattice.EndBatch(), base::TimeDelta());
  }

  // Any float through the real unit conversion (/dev/null takes writes).
  AdjustableClockSourcePosix clock(base::FilePath("/nonexistent"), 1,
                                   base::Microseconds(1000),
                                   base::FilePath("/dev/null"));
  for (size_t i = 0; i + sizeof(float) <= size; i += sizeof(float)) {
    float ppm;
    std::memcpy(&ppm, data + i, sizeof(float));
    clock.SetAdjustment(ppm);
    if (!PlausibleTrim(clock.GetAdjustmentPpm())) std::abort();
  }
  return 0;
}
