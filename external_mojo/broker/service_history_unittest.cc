/*
 * Replays scripted sequences of services registering and going against a history that keeps at
 * most two departed names, and compares the names it lists with those expected. The lists are
 * compared as vectors, so their order, by name, counts as well as their content.
 */
#include "external_mojo/broker/service_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/test/task_environment.h"

namespace ondrel {
namespace {

TEST(ServiceHistoryTest, DepartedNamesAreBoundedOldestFirst) {
  // Steps: "+x" x registers, "-x" x goes. Then the names listed, with "*"
  // after those registered now.
  const struct {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> listed;
  } cases[] = {
      {"within the bound", {"+a", "+b", "-a", "-b"}, {"a", "b"}},
      {"the first to go is dropped first",
       {"+a", "+b", "+c", "+d", "-b", "-a", "-d"},
       {"a", "c*", "d"}},
      {"registered services are never dropped",
       {"+a", "+b", "+c", "+d", "-a", "-b", "-c"},
       {"b", "c", "d*"}},
      {"coming back takes a name out of the departed",
       {"+a", "+b", "+c", "-a", "-b", "+a", "-c"},
       {"a*", "b", "c"}},
      {"going again counts from the new departure",
       {"+a", "+b", "-a", "-b", "+a", "-a", "+c", "-c"},
       {"a", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::test::TaskEnvironment env{
        base::test::TaskEnvironment::TimeSource::MOCK_TIME};
    // With a bound of 2, the departures -b, -a, -d leave one name too many: b, the first to go, is
    // dropped, and a and d stay beside the registered c.
    ServiceHistory history(/*max_departed=*/2);
    for (const std::string& step : c.steps) {
      // Mock time stands still unless advanced, so this gives every step, and hence every
      // departure, a time of its own.
      env.AdvanceClock(base::TimeDelta::FromSeconds(1));
      if (step[0] == '+')
        history.Registered(step.substr(1));
      else
        history.Disconnected(step.substr(1));
    }
    std::vector<std::string> listed;
    for (const auto& info : history.List())
      listed.push_back(info->service_name +
                       (info->disconnect_time.is_null() ? "*" : ""));
    EXPECT_EQ(listed, c.listed);
    EXPECT_LE(history.departed_count(), 2u);
  }
}

}  // namespace
}  // namespace ondrel
