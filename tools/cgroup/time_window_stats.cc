/*
 * Condenses a stream of samples through a chain of rolling windows: whenever a window has taken in
 * a full round, its mean becomes a sample of the next. One counter of accepted samples decides all
 * the hand-overs. The stage names are true only if AddSample is called once a second.
 */
#include "tools/cgroup/time_window_stats.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace ondrel::cgroupstats {

TimeWindowStats::TimeWindowStats(const std::string& unit) : unit_(unit) {
  // Each capacity is the number of samples that make one of the next stage: 60 seconds, 10
  // minutes, 6 times ten minutes. The last number is how many rows ToString prints, so the
  // 1-second stage stays out of the table.
  windows_.push_back({RollingWindow(60), "1-second", 0});
  windows_.push_back({RollingWindow(10), "1-minute", 5});
  windows_.push_back({RollingWindow(6), "10-minute", 5});
  windows_.push_back({RollingWindow(24), "1-hour", 10});
}

TimeWindowStats::TimeWindowStats(const TimeWindowStats&) = default;
TimeWindowStats& TimeWindowStats::operator=(const TimeWindowStats&) = default;
TimeWindowStats::~TimeWindowStats() = default;

void TimeWindowStats::AddSample(double value) {
  // A sample the windows would drop must not advance the hand-overs either.
  if (!std::isfinite(value)) return;
  // The hand-overs only need the count modulo a day of seconds (60 * 10 * 6
  // * 24), which also keeps the counter from overflowing after 68 years.
  count_ = count_ % (60 * 10 * 6 * 24) + 1;
  // n counts samples of the current stage. At count 600, 600 % 60 is 0 and n becomes 10; 10 % 10
  // is 0 and n becomes 1; 1 % 6 is not 0, so the 10-minute stage keeps its new sample and the
  // chain stops.
  int64_t n = count_;
  for (TimeWindow& stage : windows_) {
    stage.window.AddSample(value);
    const int64_t capacity = static_cast<int64_t>(stage.window.capacity());
    if (n % capacity != 0) return;
    value = stage.window.GetMean();
    n /= capacity;
  }
}

std::string TimeWindowStats::ToString() const {
  std::ostringstream out;
  out << std::setprecision(2);
  for (const TimeWindow& stage : windows_) {
    uint64_t written = 0;
    for (const RollingWindow::Sample& sample : stage.window.samples()) {
      if (written++ >= stage.shown) break;
      base::Time::Exploded t;
      sample.time.LocalExplode(&t);
      // setw holds for the next item only, but setfill stays, so the blank is put back at the end
      // or the next row's name would be padded with zeros.
      out << std::setw(9) << std::right << stage.name << " | " << std::setw(6)
          << std::fixed << sample.value << unit_ << " | " << std::setfill('0')
          << std::setw(2) << t.month << "-" << std::setw(2) << t.day_of_month
          << " " << std::setw(2) << t.hour << ":" << std::setw(2) << t.minute
          << ":" << std::setw(2) << t.second << std::setfill(' ') << "\n";
    }
  }
  return out.str();
}

}  // namespace ondrel::cgroupstats
