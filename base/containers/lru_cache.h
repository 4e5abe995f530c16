// A map that remembers use order and drops the least recently used entries
// beyond its maximum size. Iteration runs from the most to the least
// recently used entry. Not thread-safe.

#ifndef BASE_CONTAINERS_LRU_CACHE_H_
#define BASE_CONTAINERS_LRU_CACHE_H_

#include <cstddef>
#include <list>
#include <map>
#include <unordered_map>
#include <utility>

namespace base {

template <typename Key, typename Value,
          template <typename, typename> class Index>
class LRUCacheBase {
 public:
  using value_type = std::pair<Key, Value>;

 private:
  using List = std::list<value_type>;
  using IndexType = Index<Key, typename List::iterator>;

 public:
  using iterator = typename List::iterator;
  using const_iterator = typename List::const_iterator;
  using reverse_iterator = typename List::reverse_iterator;
  using const_reverse_iterator = typename List::const_reverse_iterator;

  // Never evicts by itself.
  static constexpr size_t NO_AUTO_EVICT = 0;

  explicit LRUCacheBase(size_t max_size) : max_size_(max_size) {}
  LRUCacheBase(const LRUCacheBase&) = delete;
  LRUCacheBase& operator=(const LRUCacheBase&) = delete;

  size_t max_size() const { return max_size_; }
  size_t size() const { return ordering_.size(); }
  bool empty() const { return ordering_.empty(); }

  // Inserts or replaces |key|, making it the most recent, then evicts the
  // oldest entries beyond the maximum size.
  template <typename V>
  iterator Put(const Key& key, V&& value) {
    auto index_it = index_.find(key);
    if (index_it != index_.end()) {
      Erase(index_it->second);
    } else if (max_size_ != NO_AUTO_EVICT) {
      ShrinkToSize(max_size_ - 1);
    }
    ordering_.emplace_front(key, std::forward<V>(value));
    index_.emplace(key, ordering_.begin());
    return ordering_.begin();
  }

  // Finds |key| and makes it the most recent; end() when absent.
  iterator Get(const Key& key) {
    auto index_it = index_.find(key);
    if (index_it == index_.end()) return end();
    ordering_.splice(ordering_.begin(), ordering_, index_it->second);
    return ordering_.begin();
  }

  // Finds |key| without changing the order.
  iterator Peek(const Key& key) {
    auto index_it = index_.find(key);
    return index_it == index_.end() ? end() : index_it->second;
  }
  const_iterator Peek(const Key& key) const {
    auto index_it = index_.find(key);
    return index_it == index_.end() ? end() : const_iterator(index_it->second);
  }

  iterator Erase(iterator pos) {
    index_.erase(pos->first);
    return ordering_.erase(pos);
  }
  size_t Erase(const Key& key) {
    auto index_it = index_.find(key);
    if (index_it == index_.end()) return 0;
    Erase(index_it->second);
    return 1;
  }

  // Drops the least recent entries until at most |new_size| remain.
  void ShrinkToSize(size_t new_size) {
    while (ordering_.size() > new_size) Erase(std::prev(ordering_.end()));
  }
  void Clear() {
    index_.clear();
    ordering_.clear();
  }

  iterator begin() { return ordering_.begin(); }
  iterator end() { return ordering_.end(); }
  const_iterator begin() const { return ordering_.begin(); }
  const_iterator end() const { return ordering_.end(); }
  reverse_iterator rbegin() { return ordering_.rbegin(); }
  reverse_iterator rend() { return ordering_.rend(); }

 private:
  List ordering_;
  IndexType index_;
  size_t max_size_;
};

namespace internal {
template <typename K, typename V>
using LRUMapIndex = std::map<K, V>;
template <typename K, typename V>
using LRUHashIndex = std::unordered_map<K, V>;
}  // namespace internal

template <typename Key, typename Value>
using LRUCache = LRUCacheBase<Key, Value, internal::LRUMapIndex>;
template <typename Key, typename Value>
using HashingLRUCache = LRUCacheBase<Key, Value, internal::LRUHashIndex>;

}  // namespace base

#endif  // BASE_CONTAINERS_LRU_CACHE_H_
