// Clone and Equals over the C++ types that generated structs hold.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_VALUE_HELPERS_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_VALUE_HELPERS_H_

#include <map>
#include <optional>
#include <vector>

#include "mojo/public/cpp/bindings/struct_ptr.h"

namespace mojo::internal {

// The branch is chosen at compile time, so a move-only type compiles here as long as it has a
// const Clone(); other types are copied.
template <typename T>
T CloneValue(const T& value) {
  if constexpr (requires { value.Clone(); })
    return value.Clone();
  else
    return value;
}

template <typename T>
std::vector<T> CloneValue(const std::vector<T>& values) {
  std::vector<T> out;
  out.reserve(values.size());
  for (const T& value : values)
    out.push_back(CloneValue(value));
  return out;
}

template <typename T>
std::optional<T> CloneValue(const std::optional<T>& value) {
  if (!value)
    return std::nullopt;
  return CloneValue(*value);
}

template <typename K, typename V>
std::map<K, V> CloneValue(const std::map<K, V>& values) {
  std::map<K, V> out;
  for (const auto& [key, value] : values)
    out.emplace(CloneValue(key), CloneValue(value));
  return out;
}

// Prefers a member Equals over operator==, so a type that has both is compared by Equals.
template <typename T>
bool EqualsValue(const T& a, const T& b) {
  if constexpr (requires { a.Equals(b); })
    return a.Equals(b);
  else
    return a == b;
}

template <typename T>
bool EqualsValue(const std::vector<T>& a, const std::vector<T>& b) {
  // Also keeps b[i] in range below.
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!EqualsValue(a[i], b[i]))
      return false;
  }
  return true;
}

template <typename T>
bool EqualsValue(const std::optional<T>& a, const std::optional<T>& b) {
  // Two empties are equal, one empty and one full are not; past this point both can be
  // dereferenced.
  if (!a || !b)
    return !a && !b;
  return EqualsValue(*a, *b);
}

template <typename K, typename V>
bool EqualsValue(const std::map<K, V>& a, const std::map<K, V>& b) {
  if (a.size() != b.size())
    return false;
  // std::map iterates in key order, so equal maps line up pair by pair: {1: a, 2: b} and {1: a, 3:
  // b} part at the second key. Equal sizes keep |ib| from passing its end.
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (!EqualsValue(ia->first, ib->first) ||
        !EqualsValue(ia->second, ib->second)) {
      return false;
    }
  }
  return true;
}

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_VALUE_HELPERS_H_
