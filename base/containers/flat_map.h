// Sorted associative containers. A B-tree keeps the keys in order like a
// sorted vector would, without the linear cost of inserts into a large one.
// Iteration is in key order; inserting or erasing invalidates iterators.

#ifndef BASE_CONTAINERS_FLAT_MAP_H_
#define BASE_CONTAINERS_FLAT_MAP_H_

#include <functional>

#include "absl/container/btree_map.h"

namespace base {

template <typename Key, typename Mapped, typename Compare = std::less<>>
using flat_map = absl::btree_map<Key, Mapped, Compare>;

}  // namespace base

#endif  // BASE_CONTAINERS_FLAT_MAP_H_
