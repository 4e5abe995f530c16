// The process-wide registry of histograms by name.
//
// Registered histograms live until the process ends (callers keep raw
// pointers to them). Tests get a clean registry from
// CreateTemporaryForTesting: while the returned object lives, lookups see
// only the histograms registered since; when it goes, the earlier registry
// is back. Histograms made meanwhile stay alive, unregistered.

#ifndef BASE_METRICS_STATISTICS_RECORDER_H_
#define BASE_METRICS_STATISTICS_RECORDER_H_

#include <memory>
#include <string_view>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "base/metrics/histogram_base.h"

namespace base {

class StatisticsRecorder {
 public:
  StatisticsRecorder(const StatisticsRecorder&) = delete;
  StatisticsRecorder& operator=(const StatisticsRecorder&) = delete;
  // Only temporary recorders are destroyed, newest first.
  ~StatisticsRecorder();

  [[nodiscard]] static std::unique_ptr<StatisticsRecorder>
  CreateTemporaryForTesting();

  // Registers |histogram| unless one of its name is registered already, in
  // which case |histogram| is deleted. Returns the registered one. Thread-
  // safe; this is how two threads creating a name at once agree on one.
  static HistogramBase* RegisterOrDeleteDuplicate(
      std::unique_ptr<HistogramBase> histogram);

  // Null when no histogram has that name.
  static HistogramBase* FindHistogram(std::string_view name);

  // Every registered histogram, sorted by name.
  static std::vector<HistogramBase*> GetHistograms();

 private:
  explicit StatisticsRecorder(StatisticsRecorder* previous);

  // The registry in use, made on first use. Call with the lock held.
  static StatisticsRecorder& CurrentLocked();

  // Keys view the names of the histograms, which outlive the map.
  absl::flat_hash_map<std::string_view, HistogramBase*> histograms_;
  StatisticsRecorder* const previous_;
};

}  // namespace base

#endif  // BASE_METRICS_STATISTICS_RECORDER_H_
