// Rows of the table that `make bench` prints at the end
// (scripts/benchmark-table), declared at namespace scope in a benchmark
// source.
//
// A measure against a baseline, with the largest acceptable ratio of the
// medians (0: no goal):
//
//   BENCHMARK_COMPARE("JSON read of 1 MiB", "BM_BaseRead", "BM_RapidJsonRead",
//                     2.0);
//
// A measure with a time limit on its median, in seconds:
//
//   BENCHMARK_TIME_GOAL("histogram add", "BM_HistogramAdd/threads:1", 20e-9);
//
// A size (a user counter in bytes, "NAME@COUNTER") with a limit on its
// median, in bytes:
//
//   BENCHMARK_SIZE_GOAL("idle memory", "BM_Idle@rss_bytes", 16 << 20);
//
// A count (a user counter) with a limit on its median, which may be 0:
//
//   BENCHMARK_COUNT_GOAL("descriptors grown", "BM_Soak@fd_growth", 0);
//
// A size or a count shown without a goal:
//
//   BENCHMARK_SIZE("memory after the first round", "BM_Soak@rss_first");
//   BENCHMARK_COUNT("descriptors after the first round", "BM_Soak@fd_first");
//
// Names are the benchmarks' names as Google Benchmark prints them, arguments
// included ("BM_Echo/in_process/4096"); "NAME@COUNTER" takes the user
// counter COUNTER of benchmark NAME (a time in seconds) instead of its real
// time. Both sides of a comparison are in the same binary, so they run in
// the same run, their repetitions interleaved. Benchmarks named in no
// declaration get a row of their own, without a goal.

#ifndef TESTING_BENCHMARK_COMPARE_H_
#define TESTING_BENCHMARK_COMPARE_H_

#include <cstdio>
#include <string>

#include "benchmark/benchmark.h"

namespace benchmark_table {

inline std::string Number(double value) {
  char text[32];
  snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

// Record the declarations in the run's context, where the table reads them.
// A binary may also call these from its own static initialisers, in a loop.
inline bool Compare(const std::string& measure, const std::string& ours,
                    const std::string& baseline, double max_ratio) {
  benchmark::AddCustomContext("compare:" + measure,
                              ours + "|" + baseline + "|" + Number(max_ratio));
  return true;
}

inline bool TimeGoal(const std::string& measure, const std::string& ours,
                     double max_seconds) {
  benchmark::AddCustomContext("time_goal:" + measure,
                              ours + "|" + Number(max_seconds));
  return true;
}

inline bool SizeGoal(const std::string& measure, const std::string& ours,
                     double max_bytes) {
  benchmark::AddCustomContext("size_goal:" + measure,
                              ours + "|" + Number(max_bytes));
  return true;
}

inline bool CountGoal(const std::string& measure, const std::string& ours,
                      double max_count) {
  benchmark::AddCustomContext("count_goal:" + measure,
                              ours + "|" + Number(max_count));
  return true;
}

// |kind| is "size" or "count".
inline bool Figure(const std::string& kind, const std::string& measure,
                   const std::string& ours) {
  benchmark::AddCustomContext(kind + ":" + measure, ours);
  return true;
}

}  // namespace benchmark_table

#define BENCHMARK_TABLE_CONCAT_(a, b) a##b
#define BENCHMARK_TABLE_NAME_(n) BENCHMARK_TABLE_CONCAT_(kBenchmarkTableRow, n)

#define BENCHMARK_COMPARE(measure, ours, baseline, max_ratio)              \
  [[maybe_unused]] static const bool BENCHMARK_TABLE_NAME_(__COUNTER__) = \
      ::benchmark_table::Compare(measure, ours, baseline, max_ratio)

#define BENCHMARK_TIME_GOAL(measure, ours, max_seconds)                    \
  [[maybe_unused]] static const bool BENCHMARK_TABLE_NAME_(__COUNTER__) = \
      ::benchmark_table::TimeGoal(measure, ours, max_seconds)

#define BENCHMARK_SIZE_GOAL(measure, ours, max_bytes)                      \
  [[maybe_unused]] static const bool BENCHMARK_TABLE_NAME_(__COUNTER__) = \
      ::benchmark_table::SizeGoal(measure, ours, max_bytes)

#define BENCHMARK_COUNT_GOAL(measure, ours, max_count)                    \
  [[maybe_unused]] static const bool BENCHMARK_TABLE_NAME_(__COUNTER__) = \
      ::benchmark_table::CountGoal(measure, ours, max_count)

#define BENCHMARK_SIZE(measure, ours)                                     \
  [[maybe_unused]] static const bool BENCHMARK_TABLE_NAME_(__COUNTER__) = \
      ::benchmark_table::Figure("size", measure, ours)

#define BENCHMARK_COUNT(measure, ours)                                    \
  [[maybe_unused]] static const bool BENCHMARK_TABLE_NAME_(__COUNTER__) = \
      ::benchmark_table::Figure("count", measure, ours)

#endif  // TESTING_BENCHMARK_COMPARE_H_
