// The factory-reset button's settings, from the daemon's switches:
//   "fdr-daemon-mode"                  present: keep watching the button
//   "fdr-poll-milliseconds"            the poll interval (required, > 0)
//   "fdr-pre-countdown-poll-periods"   polls before the countdown (1 when
//                                      missing, not a number or out of
//                                      range)
//   "fdr-countdown-poll-periods"       polls of the countdown (required)
// Counts are unsigned decimal numbers of at most 2147483647.

#ifndef IOT_SERVICES_FDR_FDR_CONFIG_H_
#define IOT_SERVICES_FDR_FDR_CONFIG_H_

#include <cstdint>
#include <optional>

#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"
#include "iot_services/fdr/busy_refs_tracker.h"

namespace ondrel {

struct FdrConfig {
  // From the process command line, with a new BusyRefsTracker. A required
  // switch that is missing, not a number or out of range (an interval of 0,
  // a count above 2147483647) is logged as an ERROR naming it, followed by
  // ERROR "One or more required arguments missing.", and gives no
  // configuration: the daemon then ends with exit status 1. An optional
  // pre-countdown that is a number outside 0 to 2147483647 (negative, or
  // beyond the int range however far) is an ERROR and keeps its default.
  static std::optional<FdrConfig> FromSwitches();

  bool daemon_mode = false;
  base::TimeDelta poll_interval;
  int32_t pre_countdown_poll_periods = 1;
  int32_t countdown_poll_periods = 0;
  base::scoped_refptr<BusyRefsTracker> busy_refs;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_FDR_FDR_CONFIG_H_
