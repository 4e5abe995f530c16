/*
 * Keeps a bounded list of samples, newest at the front, and brings sum, maximum and mean up to
 * date on each accepted sample, so the getters only return stored values.
 */
#include "tools/cgroup/rolling_window.h"

#include <algorithm>
#include <cmath>

namespace ondrel::cgroupstats {

RollingWindow::RollingWindow() : RollingWindow(60) {}
// A window that holds nothing would divide by zero.
RollingWindow::RollingWindow(uint64_t capacity)
    : capacity_(std::max<uint64_t>(capacity, 1)) {}
RollingWindow::RollingWindow(const RollingWindow&) = default;
RollingWindow& RollingWindow::operator=(const RollingWindow&) = default;
RollingWindow::~RollingWindow() = default;

double RollingWindow::GetMean() const { return mean_; }
double RollingWindow::GetMax() const { return max_; }
uint64_t RollingWindow::GetCount() const { return samples_.size(); }

void RollingWindow::AddSample(double value) {
  if (!std::isfinite(value)) return;
  base::Time now = base::Time::Now();
  if (samples_.size() >= capacity_) {
    double oldest = samples_.back().value;
    samples_.pop_back();
    sum_ -= oldest;
    // A rescan is needed only when the dropped sample held the maximum. With capacity 3, samples
    // 9, 4, 2 and a new 3, the 9 goes and the search starts from 3 and finds 4.
    if (oldest == max_) {
      max_ = value;
      for (const Sample& sample : samples_) max_ = std::max(max_, sample.value);
    }
  }
  samples_.push_front({value, now});
  sum_ += value;
  if (value > max_) max_ = value;
  mean_ = sum_ / static_cast<double>(samples_.size());
}

}  // namespace ondrel::cgroupstats
