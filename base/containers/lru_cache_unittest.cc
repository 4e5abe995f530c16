/*
 * Runs the same LRU expectations against the ordered and the hashed index, since both variants
 * must behave alike, and checks the sorted containers as well. Keys turns a cache into its key
 * list from most to least recently used, so one comparison covers both contents and order.
 */
#include "base/containers/lru_cache.h"

#include <string>
#include <vector>

#include "base/containers/flat_map.h"
#include "base/containers/flat_set.h"
#include "gtest/gtest.h"

namespace base {
namespace {

template <typename Cache>
std::vector<int> Keys(Cache& cache) {
  std::vector<int> keys;
  for (const auto& entry : cache) keys.push_back(entry.first);
  return keys;
}

template <typename Cache>
class LRUCacheTest : public testing::Test {};
using CacheTypes =
    testing::Types<LRUCache<int, std::string>, HashingLRUCache<int, std::string>>;
TYPED_TEST_SUITE(LRUCacheTest, CacheTypes);

TYPED_TEST(LRUCacheTest, EvictsLeastRecentlyUsed) {
  TypeParam cache(3);
  cache.Put(1, "a");
  cache.Put(2, "b");
  cache.Put(3, "c");
  EXPECT_EQ(Keys(cache), (std::vector<int>{3, 2, 1}));

  EXPECT_EQ(cache.Get(1)->second, "a");  // Now the most recent.
  EXPECT_EQ(cache.Peek(2)->second, "b");  // Peek keeps the order.
  // The order is 1, 3, 2 here. Put makes room before inserting, shrinking to two entries, so 2
  // leaves from the back and the size doesn't pass three.
  cache.Put(4, "d");                      // Evicts 2.
  EXPECT_EQ(Keys(cache), (std::vector<int>{4, 1, 3}));
  EXPECT_EQ(cache.Get(2), cache.end());

  // The old entry is erased and a new one placed in front; as the key was present, nothing else is
  // evicted.
  cache.Put(3, "C");  // Replacing refreshes without growing.
  EXPECT_EQ(Keys(cache), (std::vector<int>{3, 4, 1}));
  EXPECT_EQ(cache.Peek(3)->second, "C");
  EXPECT_EQ(cache.size(), 3u);

  EXPECT_EQ(cache.Erase(4), 1u);
  EXPECT_EQ(cache.Erase(4), 0u);
  cache.ShrinkToSize(1);
  EXPECT_EQ(Keys(cache), (std::vector<int>{3}));
  cache.Clear();
  EXPECT_TRUE(cache.empty());
}

TYPED_TEST(LRUCacheTest, NoAutoEvict) {
  // The constant is zero, which Put treats as no limit, not as a capacity of zero.
  TypeParam cache(TypeParam::NO_AUTO_EVICT);
  for (int i = 0; i < 100; ++i) cache.Put(i, "x");
  EXPECT_EQ(cache.size(), 100u);
}

TEST(FlatContainersTest, SortedAndUnique) {
  flat_set<int> set = {5, 1, 3, 1};
  EXPECT_EQ(std::vector<int>(set.begin(), set.end()),
            (std::vector<int>{1, 3, 5}));
  flat_map<std::string, int> map = {{"b", 2}, {"a", 1}, {"b", 3}};
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->first, "a");
  EXPECT_EQ(map["b"], 2);  // The first of equal keys is kept.
  EXPECT_TRUE(map.contains(std::string_view("a")));  // Heterogeneous lookup.
}

}  // namespace
}  // namespace base
