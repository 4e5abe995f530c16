// A sorted set; see flat_map.h.

#ifndef BASE_CONTAINERS_FLAT_SET_H_
#define BASE_CONTAINERS_FLAT_SET_H_

#include <functional>

#include "absl/container/btree_set.h"

namespace base {

template <typename Key, typename Compare = std::less<>>
using flat_set = absl::btree_set<Key, Compare>;

}  // namespace base

#endif  // BASE_CONTAINERS_FLAT_SET_H_
