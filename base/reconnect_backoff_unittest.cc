/*
 * Drives the backoff without a real peer: first its delays alone, as scripts of events, then
 * Reconnect with its timer. Mock time makes waits exact where the clock matters.
 */
#include "base/reconnect_backoff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/test/task_environment.h"

namespace base {
namespace {

// In the case of the lasting connection, 4999 ms of uptime is still a failure in a row and gives
// 200, while 5000 reaches the limit and gives 0. The long run shows the cap: 3200 doubles to 6400
// and is cut to 5000.
TEST(ReconnectBackoffTest, DelaysOfEventSequences) {
  // Each step: 'c' connecting, 's' success, 'f' failure (its delay is
  // written down in ms), or a number: that many ms pass.
  const struct {
    const char* name;
    std::vector<std::string> steps;
    std::vector<int64_t> delays_ms;
  } cases[] = {
      {"refused again and again",
       {"c", "f", "c", "f", "c", "f", "c", "f", "c", "f",
        "c", "f", "c", "f", "c", "f", "c", "f", "c", "f"},
       {0, 100, 200, 400, 800, 1600, 3200, 5000, 5000, 5000}},
      {"a reply resets",
       {"c", "f", "c", "f", "c", "s", "f", "c", "f"},
       {0, 100, 0, 100}},
      {"a connection that lasted resets",
       {"c", "f", "c", "f", "c", "4999", "f", "c", "5000", "f", "c", "f"},
       {0, 100, 200, 0, 100}},
      {"failure before any attempt", {"f", "f"}, {0, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case and before the backoff, whose timer and clock depend on it.
    test::TaskEnvironment env{test::TaskEnvironment::TimeSource::MOCK_TIME};
    ReconnectBackoff backoff;
    std::vector<int64_t> delays;
    for (const std::string& step : c.steps) {
      if (step == "c") {
        backoff.OnConnecting();
      } else if (step == "s") {
        backoff.OnSuccess();
      } else if (step == "f") {
        delays.push_back(backoff.OnFailure().InMilliseconds());
      } else {
        env.AdvanceClock(TimeDelta::FromMilliseconds(std::stoll(step)));
      }
    }
    EXPECT_EQ(delays, c.delays_ms);
  }
}

// OnConnecting is never called, so uptime plays no part: 1000 doubles to 2000, and 4000 is cut to
// 3000.
TEST(ReconnectBackoffTest, OwnLimits) {
  ReconnectBackoff backoff(TimeDelta::FromSeconds(1),
                           TimeDelta::FromSeconds(3));
  std::vector<int64_t> delays;
  for (int i = 0; i < 5; ++i)
    delays.push_back(backoff.OnFailure().InMilliseconds());
  EXPECT_EQ(delays, (std::vector<int64_t>{0, 1000, 2000, 3000, 3000}));
}

TEST(ReconnectBackoffTest, ReconnectRunsAtOnceThenAfterTheDelay) {
  test::TaskEnvironment env{test::TaskEnvironment::TimeSource::MOCK_TIME};
  ReconnectBackoff backoff;
  const TimeTicks start = TimeTicks::Now();
  std::vector<int64_t> connected_ms;
  // A peer that fails every connection at once.
  RepeatingClosure connect;
  // The callback gets its own address because connect is still empty while the arguments are
  // bound; a copy taken then would be empty too.
  connect = BindRepeating(
      [](ReconnectBackoff* backoff, std::vector<int64_t>* connected_ms,
         TimeTicks start, const RepeatingClosure* connect) {
        connected_ms->push_back((TimeTicks::Now() - start).InMilliseconds());
        backoff->OnConnecting();
        if (connected_ms->size() < 5)
          backoff->Reconnect(FROM_HERE, *connect);
      },
      &backoff, &connected_ms, start, &connect);
  // The first failure has no delay, so the second connection runs nested inside this call, and its
  // failure starts the 100 ms wait. The later ones come at 100, 100 + 200 = 300 and 300 + 400 =
  // 700 ms.
  connect.Run();
  EXPECT_EQ(connected_ms, (std::vector<int64_t>{0, 0}));
  EXPECT_TRUE(backoff.IsWaiting());
  env.FastForwardBy(TimeDelta::FromSeconds(1));
  EXPECT_EQ(connected_ms, (std::vector<int64_t>{0, 0, 100, 300, 700}));

  // A waiting reconnection can be dropped.
  backoff.Reconnect(FROM_HERE, connect);
  EXPECT_TRUE(backoff.IsWaiting());
  backoff.Cancel();
  // The dropped wait was 800 ms, so ten seconds would have shown a sixth connection.
  env.FastForwardBy(TimeDelta::FromSeconds(10));
  EXPECT_EQ(connected_ms.size(), 5u);
}

}  // namespace
}  // namespace base
