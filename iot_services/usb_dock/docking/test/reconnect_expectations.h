// Expectations for clients that reconnect to a peer through the broker,
// under mock time.

#ifndef IOT_SERVICES_USB_DOCK_DOCKING_TEST_RECONNECT_EXPECTATIONS_H_
#define IOT_SERVICES_USB_DOCK_DOCKING_TEST_RECONNECT_EXPECTATIONS_H_

#include <cstdint>
#include <iterator>
#include <vector>

#include "base/time/time.h"
#include "gtest/gtest.h"

namespace ondrel::test {

// Waiting for a message crosses threads while mock time runs on in 1 ms
// steps: "at once" and each delay get a few ms of slack.
inline constexpr base::TimeDelta kAtOnce = base::TimeDelta::FromMilliseconds(10);

// At once, at once, then 100 ms doubling up to 5 s.
inline void ExpectBackOff(const std::vector<base::TimeTicks>& bind_times) {
  const int64_t expected_gaps_ms[] = {0, 100, 200, 400, 800, 1600, 3200, 5000,
                                      5000};
  ASSERT_GT(bind_times.size(), std::size(expected_gaps_ms));
  for (size_t i = 0; i < std::size(expected_gaps_ms); ++i) {
    const int64_t gap = (bind_times[i + 1] - bind_times[i]).InMilliseconds();
    EXPECT_GE(gap, expected_gaps_ms[i]) << "gap " << i;
    EXPECT_LE(gap, expected_gaps_ms[i] + kAtOnce.InMilliseconds())
        << "gap " << i;
  }
}

}  // namespace ondrel::test

#endif  // IOT_SERVICES_USB_DOCK_DOCKING_TEST_RECONNECT_EXPECTATIONS_H_
