/*
 * Implements the bounds-checked index and the comparisons of DerSpan, with the other four
 * operators derived from == and < so that they cannot disagree.
 */
#include "net/cert/der_span.h"

#include <algorithm>
#include <cstring>

#include "base/check.h"

namespace net {

uint8_t DerSpan::operator[](size_t i) const {
  CHECK_LT(i, length_);
  return data_[i];
}

bool operator==(const DerSpan& a, const DerSpan& b) {
  // The length test keeps memcmp away from the null pointer of an empty span.
  return a.length_ == b.length_ &&
         (a.length_ == 0 || std::memcmp(a.data_, b.data_, a.length_) == 0);
}

bool operator<(const DerSpan& a, const DerSpan& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

bool operator!=(const DerSpan& a, const DerSpan& b) { return !(a == b); }
bool operator>(const DerSpan& a, const DerSpan& b) { return b < a; }
bool operator<=(const DerSpan& a, const DerSpan& b) { return !(b < a); }
bool operator>=(const DerSpan& a, const DerSpan& b) { return !(a < b); }

}  // namespace net
