#include "external_mojo/broker/unsent_binds.h"

#include <gtest/gtest.h>

#include <vector>

namespace ondrel {
namespace {

TEST(UnsentBindsTest, DropsThoseOverTheirOwnLimitThenTheGreediest) {
  const UnsentBindLimits limits{/*per_service=*/4, /*total=*/10};
  const struct {
    const char* name;
    std::vector<UnsentBinds> services;
    std::vector<UnsentBinds> dropped;
  } cases[] = {
      {"none registered", {}, {}},
      {"all within", {{"a", 4}, {"b", 4}, {"c", 2}, {"d", 0}}, {}},
      {"one over its own limit", {{"a", 1}, {"b", 5}, {"c", 0}}, {{"b", 5}}},
      {"all over their own limit", {{"a", 5}, {"b", 9}}, {{"b", 9}, {"a", 5}}},
      {"together over the total: the greediest goes",
       {{"a", 3}, {"b", 4}, {"c", 2}, {"d", 3}},
       {{"b", 4}}},
      {"until the rest are within",
       {{"a", 4}, {"b", 4}, {"c", 4}, {"d", 4}, {"e", 1}},
       {{"a", 4}, {"b", 4}}},
      {"one over its own limit is enough for the total",
       {{"a", 4}, {"b", 4}, {"c", 7}},
       {{"c", 7}}},
      {"equals go by name",
       {{"z", 3}, {"y", 3}, {"x", 3}, {"w", 3}},
       {{"w", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ServicesLeavingTooManyUnsent(c.services, limits), c.dropped);
  }
}

}  // namespace
}  // namespace ondrel
