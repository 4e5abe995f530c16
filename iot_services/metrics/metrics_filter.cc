/*
 * Limits how often a metric of one name gets through, using a per-name count that fades with time.
 * Both public checks lead to ShouldSuppress() with their own limit; it decays the count, adds the
 * current call and compares. Once over the limit, a name stays suppressed until it has been quiet
 * for a whole window. Suppressions are logged and reported at intervals through the recorder,
 * which can lead back into this filter.
 */
#include "iot_services/metrics/metrics_filter.h"

#include <cmath>
#include <limits>
#include <memory>

#include "base/logging.h"
#include "iot_services/metrics/metrics_recorder.h"

namespace ondrel {

namespace {

constexpr char kBlockedMetricsEvent[] = "Dovrel.BlockedMetrics";

// Stops at the maximum, since wrapping to zero would make a flooding metric look idle.
uint32_t SaturatedIncrement(uint32_t value) {
  return value == std::numeric_limits<uint32_t>::max() ? value : value + 1;
}

}  // namespace

MetricsFilterImpl::MetricsFilterImpl(MetricsRecorder* recorder)
    : recorder_(recorder), last_sweep_(base::TimeTicks::Now()) {}

MetricsFilterImpl::~MetricsFilterImpl() = default;

bool MetricsFilterImpl::ShouldSuppressEvent(const std::string& name) {
  return ShouldSuppress(name, kEventLimit);
}

bool MetricsFilterImpl::ShouldSuppressHistogram(const std::string& name) {
  return ShouldSuppress(name, kHistogramLimit);
}

bool MetricsFilterImpl::ShouldSuppress(const std::string& name,
                                       uint32_t limit) {
  const base::TimeTicks now = base::TimeTicks::Now();
  // Runs before the lookup so that the sweep cannot remove the entry about to be used.
  DropIdleEntries(now);
  auto [it, created] = entries_.try_emplace(name);
  Entry& entry = it->second;
  const base::TimeDelta elapsed = now - entry.last;
  if (created || elapsed >= kWindow) {
    entry = Entry{.allowed = 1, .count = 1, .last = now, .ignored = 0,
                  .limit = limit};
    return false;
  }

  // Refreshed for suppressed calls too, so a caller that keeps trying extends its own suppression.
  entry.last = now;
  const double remaining =
      static_cast<double>((kWindow - elapsed).InMicroseconds()) /
      static_cast<double>(kWindow.InMicroseconds());
  // The product never exceeds the old count, so it fits.
  entry.count = static_cast<uint32_t>(std::ceil(entry.count * remaining));
  entry.count = SaturatedIncrement(entry.count);
  // The count alone is not enough: after |allowed| drops to 0, a count that has decayed below the
  // limit still does not let the name through.
  if (entry.allowed == 1 && entry.count <= entry.limit)
    return false;

  entry.ignored = SaturatedIncrement(entry.ignored);
  entry.allowed = 0;
  // Copied because the report below may re-enter the filter and change |entries_|; |entry| is not
  // used after that.
  const uint32_t ignored = entry.ignored;
  // With a limit of 5 this reports suppressions 1, 6, 11 and so on. A limit of 0 is handled apart,
  // as it cannot be a divisor, and reports just the first.
  const bool report =
      entry.limit == 0 ? ignored == 1 : ignored % entry.limit == 1;
  if (report) {
    LOG(WARNING) << "Metric suppressed, name : " << name
                 << " ignored events : " << ignored;
    ReportSuppression(name, ignored);
  }
  return true;
}

void MetricsFilterImpl::ReportSuppression(const std::string& name,
                                          uint32_t ignored) {
  // Without the name check, suppressing the report event would create another report of itself,
  // and so on without end.
  if (!recorder_ || name == kBlockedMetricsEvent)
    return;
  std::unique_ptr<EventBuilder> builder =
      recorder_->CreateEventBuilder(kBlockedMetricsEvent);
  builder->AddMetadata(name, ignored);
  // Goes through the logger, and so through this filter again under its
  // own name.
  recorder_->RecordQuilloEvent(std::move(builder));
}

void MetricsFilterImpl::DropIdleEntries(base::TimeTicks now) {
  // Scanning the whole map at most once per window keeps the usual call cheap.
  if (now - last_sweep_ < kWindow)
    return;
  last_sweep_ = now;
  std::erase_if(entries_, [now](const auto& item) {
    return now - item.second.last >= kWindow;
  });
}

}  // namespace ondrel
