// Comparison of Names, exactly or as a subtree for name constraints.

#ifndef NET_CERT_NAME_MATCHING_H_
#define NET_CERT_NAME_MATCHING_H_

#include "net/cert/der_span.h"

namespace net {

enum class NameMatchMode {
  kExact = 0,
  // |b| may be a leading part of |a|: fewer RDNs, never more.
  kSubtree = 1,
};

// Compares the contents of two Name SEQUENCEs RDN by RDN; the attributes of
// an RDN may come in any order. Directory strings compare by their canonical
// text, other values byte for byte. False also when either does not parse.
bool CompareNames(DerSpan a, DerSpan b, NameMatchMode mode);

// Whether |name| lies within |subtree| (both Name contents).
bool NameIsWithinSubtree(DerSpan name, DerSpan subtree);

// Whether the Name contents carry an emailAddress attribute; false when
// they do not parse.
bool NameHasEmailAttribute(DerSpan name, bool* found);

}  // namespace net

#endif  // NET_CERT_NAME_MATCHING_H_
