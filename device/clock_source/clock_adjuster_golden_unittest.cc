// Replays the scenarios of tools/clock_adjuster_model.py through the real
// adjuster and adjustable clock, and compares the adjustment file after
// each batch with the model's golden file in testdata/.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "device/clock_source/adjustable_clock_source_posix.h"
#include "device/clock_source/clock_adjuster_adaptive.h"
#include "device/clock_source/test/fake_clock_source.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

struct Gap {
  int batch;
  int index;
  int64_t shift_us;
};

// Ticks from |batch|, |index| on that read 0 ("zero"), the largest or the
// smallest 64-bit value ("max", "min"), repeat the tick before them
// ("hold"), or of which every second one (the 2nd, 4th, ...) repeats the
// tick before it ("alternate").
struct Frozen {
  std::string kind;
  int batch;
  int index;
  int count;
};

// One tick moved by |shift_us| alone ("moved"), or |count| ticks never
// delivered ("missing"; the next delivered tick is the one after them).
struct TickChange {
  int batch;
  int index;
  int64_t value;
};

// |count| ticks from |batch|, |index| on, the j-th (from 0) moved by j
// times |step_us| ("ramp").
struct Ramp {
  int batch;
  int index;
  int count;
  int64_t step_us;
};

// |teeth| ramps of |count| ticks one after the other from |batch|, |index|
// on, the j-th tick of each (from 0) moved by j times |step_us| ("teeth").
struct Teeth {
  int batch;
  int index;
  int teeth;
  int count;
  int64_t step_us;
};

struct Batch {
  std::string delay;  // "-": no delay reported before this batch.
  bool recovery;
  int units;  // The adjustment file after the batch.
  bool wrote;
  std::string state;
};

struct Scenario {
  int expected_us = 0;
  int initial_units = 0;
  int batch_size = 0;
  int64_t tick_num = 0;
  int64_t tick_den = 1;
  int jitter_us = 0;
  std::vector<Gap> gaps;
  std::vector<Frozen> frozen;
  std::vector<TickChange> moved;
  std::vector<TickChange> missing;
  std::vector<Ramp> ramps;
  std::vector<Teeth> teeth;
  std::vector<Batch> batches;
};

std::optional<Scenario> ParseScenario(const std::string& text) {
  Scenario s;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "expected_interval_us") {
      in >> s.expected_us;
    } else if (key == "initial_units") {
      in >> s.initial_units;
    } else if (key == "batch_size") {
      in >> s.batch_size;
    } else if (key == "tick_us") {
      char slash = 0;
      in >> s.tick_num >> slash >> s.tick_den;
    } else if (key == "jitter_us") {
      in >> s.jitter_us;
    } else if (key == "gap") {
      Gap gap;
      in >> gap.batch >> gap.index >> gap.shift_us;
      s.gaps.push_back(gap);
    } else if (key == "frozen") {
      Frozen frozen;
      in >> frozen.kind >> frozen.batch >> frozen.index >> frozen.count;
      if (frozen.kind != "zero" && frozen.kind != "hold" &&
          frozen.kind != "alternate" && frozen.kind != "max" &&
          frozen.kind != "min") {
        return std::nullopt;
      }
      s.frozen.push_back(frozen);
    } else if (key == "moved" || key == "missing") {
      TickChange change;
      in >> change.batch >> change.index >> change.value;
      (key == "moved" ? s.moved : s.missing).push_back(change);
    } else if (key == "ramp") {
      Ramp ramp;
      in >> ramp.batch >> ramp.index >> ramp.count >> ramp.step_us;
      s.ramps.push_back(ramp);
    } else if (key == "teeth") {
      Teeth teeth;
      in >> teeth.batch >> teeth.index >> teeth.teeth >> teeth.count >>
          teeth.step_us;
      s.teeth.push_back(teeth);
    } else {
      Batch batch;
      std::string recovery, state;
      int wrote = 0;
      in >> batch.delay >> recovery >> batch.units >> wrote >> batch.state;
      batch.recovery = recovery == "on";
      batch.wrote = wrote != 0;
      if (std::atoi(key.c_str()) != static_cast<int>(s.batches.size()))
        return std::nullopt;
      s.batches.push_back(batch);
    }
    if (in.fail()) return std::nullopt;
  }
  return s;
}

// The model's tick times: tick k at 1000000 + floor(k * num / den) +
// jitter + the gaps placed at or before it; the jitter comes from the
// 32-bit generator s = s * 1103515245 + 12345 (seed 12345). Frozen ticks
// read 0, an extreme or the tick delivered before them instead; a moved
// tick is shifted alone (as are the ticks of a ramp or of teeth), and after
// missing ticks k counts the ticks never delivered too.
std::vector<std::vector<int64_t>> Timestamps(const Scenario& s) {
  const int64_t total = static_cast<int64_t>(s.batches.size()) * s.batch_size;
  const auto position = [&](int batch, int index) {
    return static_cast<int64_t>(batch) * s.batch_size + index;
  };
  // What happens at each tick, in the order the file gives it.
  std::vector<int64_t> shift_at(total), moved_at(total), missing_at(total);
  // 'z'ero, 'h'old, the largest ('+') or smallest ('-') value, or 0.
  std::vector<char> frozen_at(total, 0);
  const auto add = [&](std::vector<int64_t>& at, int64_t k, int64_t value) {
    if (k >= 0 && k < total) at[k] += value;
  };
  for (const Gap& gap : s.gaps)
    add(shift_at, position(gap.batch, gap.index), gap.shift_us);
  for (const TickChange& change : s.moved)
    add(moved_at, position(change.batch, change.index), change.value);
  for (const TickChange& change : s.missing)
    add(missing_at, position(change.batch, change.index), change.value);
  for (const Ramp& ramp : s.ramps) {
    for (int j = 0; j < ramp.count; ++j)
      add(moved_at, position(ramp.batch, ramp.index) + j, j * ramp.step_us);
  }
  for (const Teeth& teeth : s.teeth) {
    for (int t = 0; t < teeth.teeth; ++t) {
      const int64_t first =
          position(teeth.batch, teeth.index) + int64_t{t} * teeth.count;
      for (int j = 0; j < teeth.count; ++j)
        add(moved_at, first + j, j * teeth.step_us);
    }
  }
  for (const Frozen& frozen : s.frozen) {
    const int64_t first = position(frozen.batch, frozen.index);
    for (int64_t k = std::max<int64_t>(first, 0);
         k < std::min(first + frozen.count, total); ++k) {
      if (frozen.kind == "zero") {
        frozen_at[k] = 'z';
      } else if (frozen.kind == "max" || frozen.kind == "min") {
        frozen_at[k] = frozen.kind == "max" ? '+' : '-';
      } else if (frozen.kind == "hold" || (k - first) % 2 == 1) {
        frozen_at[k] = 'h';
      }
    }
  }

  std::vector<std::vector<int64_t>> batches;
  uint32_t seed = 12345;
  int64_t shift = 0;
  int64_t delivered = 0;
  int64_t skipped = 0;
  for (size_t b = 0; b < s.batches.size(); ++b) {
    std::vector<int64_t> batch;
    for (int i = 0; i < s.batch_size; ++i) {
      const int64_t k = position(static_cast<int>(b), i);
      skipped += missing_at[k];
      shift += shift_at[k];
      int64_t jitter = 0;
      if (s.jitter_us > 0) {
        seed = seed * 1103515245u + 12345u;
        jitter = static_cast<int64_t>((seed >> 16) % (2 * s.jitter_us + 1)) -
                 s.jitter_us;
      }
      int64_t tick = 1000000 + (k + skipped) * s.tick_num / s.tick_den +
                     jitter + shift + moved_at[k];
      if (frozen_at[k] == 'z') {
        tick = 0;
      } else if (frozen_at[k] == '+') {
        tick = std::numeric_limits<int64_t>::max();
      } else if (frozen_at[k] == '-') {
        tick = std::numeric_limits<int64_t>::min();
      } else if (frozen_at[k] == 'h') {
        tick = delivered;
      }
      delivered = tick;
      batch.push_back(tick);
    }
    batches.push_back(std::move(batch));
  }
  return batches;
}

class CountingObserver : public AdjustableClockSource::AdjustmentObserver {
 public:
  void OnAdjustment(float ppm) override { ++count; }
  int count = 0;
};

// A checked-in golden file by its scenario's name, or any golden file by
// its path.
base::FilePath GoldenPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return base::FilePath(name);
  return base::FilePath(CLOCK_SOURCE_TESTDATA_DIR)
      .Append("clock_adjuster_" + name + ".txt");
}

// The golden files in $CLOCK_ADJUSTER_GOLDEN_DIR, for checking the adjuster
// against the model on many random scenarios by hand (the model's
// --random); none when it is not set.
std::vector<std::string> GoldenFilesOfEnvironment() {
  std::vector<std::string> paths;
  const char* dir = std::getenv("CLOCK_ADJUSTER_GOLDEN_DIR");
  if (!dir || !*dir) return paths;
  base::FileEnumerator files(base::FilePath(dir), false,
                             base::FileEnumerator::FILES, "*.txt");
  for (base::FilePath path = files.Next(); !path.empty(); path = files.Next())
    paths.push_back(path.value());
  std::sort(paths.begin(), paths.end());
  return paths;
}

class ClockAdjusterGoldenTest : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ClockAdjusterAdaptive::ResetLogCountersForTesting();
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedLogCapture quiet_;
  base::ScopedTempDir dir_;
};

TEST_P(ClockAdjusterGoldenTest, AdjustmentFileFollowsTheModel) {
  const base::FilePath golden = GoldenPath(GetParam());
  std::string text;
  ASSERT_TRUE(base::ReadFileToString(golden, &text)) << golden.value();
  std::optional<Scenario> scenario = ParseScenario(text);
  ASSERT_TRUE(scenario) << "unreadable " << golden.value();
  ASSERT_FALSE(scenario->batches.empty());

  const base::FilePath adjustment = dir_.GetPath().Append("adjustment");
  ASSERT_TRUE(base::WriteFile(adjustment,
                              std::to_string(scenario->initial_units) + "\n"));
  FakeClockSource reference(base::Microseconds(scenario->expected_us));
  AdjustableClockSourcePosix adjusting(
      dir_.GetPath().Append("timestamps"), scenario->batch_size,
      base::Microseconds(scenario->expected_us), adjustment);
  CountingObserver writes;
  adjusting.AddAdjustmentObserver(&writes);
  auto adjuster = CreateClockAdjuster(&reference, &adjusting);
  auto* adaptive = static_cast<ClockAdjusterAdaptive*>(adjuster.get());

  const std::vector<std::vector<int64_t>> timestamps = Timestamps(*scenario);
  int off_by_one = 0;
  for (size_t b = 0; b < scenario->batches.size(); ++b) {
    const Batch& expected = scenario->batches[b];
    SCOPED_TRACE("batch " + std::to_string(b));
    if (expected.delay != "-")
      adjuster->OnAudioBufferDelayComputed(std::atof(expected.delay.c_str()));
    adjuster->SetBufferLevelRecovery(expected.recovery);
    const int writes_before = writes.count;
    reference.Deliver(timestamps[b]);

    std::string file;
    ASSERT_TRUE(base::ReadFileToString(adjustment, &file));
    const int units = std::atoi(file.c_str());
    EXPECT_EQ(ClockAdjusterAdaptive::StateName(adaptive->state()),
              expected.state);
    // One unit of slack for a libm that rounds cos or exp differently.
    EXPECT_LE(std::abs(units - expected.units), 1)
        << "file " << units << ", model " << expected.units;
    if (units != expected.units) {
      ++off_by_one;
    } else {
      EXPECT_EQ(writes.count > writes_before, expected.wrote);
    }
  }
  // Allowed, but worth knowing: the model and this build disagree on libm.
  RecordProperty("batches_off_by_one", off_by_one);
  if (off_by_one > 0) {
    std::cerr << GetParam() << ": " << off_by_one
              << " batches differ from the model by one unit\n";
  }
  adjuster.reset();
  adjusting.RemoveAdjustmentObserver(&writes);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, ClockAdjusterGoldenTest,
    testing::Values(
        "exact_1000us", "tick_999us", "tick_1000_05us", "jitter_3us", "gaps",
        "low_recovery", "high_recovery", "recovery_switched_off",
        "frozen_reference", "slow_reference", "fast_reference",
        "slow_reference_6000ppm", "fast_reference_6000ppm", "repeated_tick",
        "alternating_repeats", "repeat_runs", "late_tick_10001us",
        "late_tick_30000us", "late_tick_90000us", "missing_tick",
        "progressive_ticks", "progressive_ticks_1ms",
        "late_ticks_ending_batches", "sawtooth_100_76us", "sawtooth_1000_10us",
        "sawtooth_3000_3us", "phase_steps", "first_tick_late",
        "first_live_tick_late", "offset_2000ppm_late_ticks",
        "late_by_whole_periods", "short_05pct_every_20",
        "short_05pct_every_90", "short_03pct_every_40",
        "short_03pct_every_160", "short_05pct_every_90_zeros",
        "short_05pct_every_90_step_back_150ms",
        "short_05pct_every_90_miss_1000",
        "sawtooth_40_5us_1ms", "sawtooth_40_52us",
        "sawtooth_90_52us", "extreme_ticks", "random_1", "random_2",
        "random_3", "random_4", "random_wide_1", "random_wide_2",
        "random_wide_3", "random_wide_4"));

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClockAdjusterGoldenTest);
INSTANTIATE_TEST_SUITE_P(FromEnvironment, ClockAdjusterGoldenTest,
                         testing::ValuesIn(GoldenFilesOfEnvironment()));

}  // namespace
}  // namespace ondrel
