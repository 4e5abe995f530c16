// One-second samples condensed into minute, ten-minute and hour means, each
// stamped with the wall-clock time, with a text form for the control socket.

#ifndef TOOLS_CGROUP_TIME_WINDOW_STATS_H_
#define TOOLS_CGROUP_TIME_WINDOW_STATS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/cgroup/rolling_window.h"

namespace ondrel::cgroupstats {

struct TimeWindow {
  RollingWindow window;
  std::string name;
  uint64_t shown;  // How many of the newest samples the text form shows.
};

class TimeWindowStats {
 public:
  explicit TimeWindowStats(const std::string& unit);
  TimeWindowStats(const TimeWindowStats&);
  TimeWindowStats& operator=(const TimeWindowStats&);
  ~TimeWindowStats();

  void AddSample(double value);
  // One line per shown sample, newest first per window; empty before the
  // first minute is complete.
  std::string ToString() const;

 private:
  std::vector<TimeWindow> windows_;
  std::string unit_;
  int32_t count_ = 0;
};

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_TIME_WINDOW_STATS_H_
