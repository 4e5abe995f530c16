#include "net/cert/name_matching.h"

#include <string>
#include <vector>

#include "net/cert/der_reader.h"
#include "net/cert/distinguished_name.h"
#include "net/cert/name_attribute_oids.h"
#include "net/cert/name_normalization.h"

namespace net {
namespace {

// An attribute with the canonical text of its value, worked out once so
// that matching a many-valued RDN does not normalize the same value again
// for every candidate.
struct ComparableAttribute {
  explicit ComparableAttribute(const RdnAttribute& attribute)
      : attribute(attribute) {
    is_text = IsDirectoryStringTag(attribute.value_tag) &&
              NormalizeAttributeValue(attribute, &text, nullptr);
  }

  RdnAttribute attribute;
  bool is_text = false;
  std::string text;
};

bool AttributesMatch(const ComparableAttribute& a,
                     const ComparableAttribute& b) {
  if (a.attribute.type != b.attribute.type) {
    return false;
  }
  if (a.is_text && b.is_text && a.text == b.text) {
    return true;
  }
  return a.attribute.value_tag == b.attribute.value_tag &&
         a.attribute.value == b.attribute.value;
}

bool RdnsMatch(const Rdn& a, const Rdn& b) {
  if (a.size() != b.size()) {
    return false;
  }
  std::vector<ComparableAttribute> remaining(b.begin(), b.end());
  for (const RdnAttribute& attribute : a) {
    const ComparableAttribute wanted(attribute);
    auto match = remaining.begin();
    while (match != remaining.end() && !AttributesMatch(wanted, *match)) {
      ++match;
    }
    if (match == remaining.end()) {
      return false;
    }
    remaining.erase(match);
  }
  return true;
}

// Counts RDNs of both names in step; b may not be longer than a, and in
// exact mode the two must be equally long.
bool RdnCountsFit(DerSpan a, DerSpan b, NameMatchMode mode) {
  DerReader a_reader(a);
  DerReader b_reader(b);
  while (a_reader.HasMore() && b_reader.HasMore()) {
    if (!a_reader.SkipTag(kDerSet) || !b_reader.SkipTag(kDerSet)) {
      return false;
    }
  }
  if (b_reader.HasMore()) {
    return false;
  }
  return mode == NameMatchMode::kSubtree || !a_reader.HasMore();
}

}  // namespace

bool CompareNames(DerSpan a, DerSpan b, NameMatchMode mode) {
  if (!RdnCountsFit(a, b, mode)) {
    return false;
  }
  DerReader a_reader(a);
  DerReader b_reader(b);
  while (a_reader.HasMore() && b_reader.HasMore()) {
    Rdn a_rdn;
    Rdn b_rdn;
    if (!ReadRdn(&a_reader, &a_rdn) || !ReadRdn(&b_reader, &b_rdn)) {
      return false;
    }
    if (!RdnsMatch(a_rdn, b_rdn)) {
      return false;
    }
  }
  return true;
}

bool NameIsWithinSubtree(DerSpan name, DerSpan subtree) {
  return CompareNames(name, subtree, NameMatchMode::kSubtree);
}

bool NameHasEmailAttribute(DerSpan name, bool* found) {
  DerReader reader(name);
  while (reader.HasMore()) {
    Rdn attributes;
    if (!ReadRdn(&reader, &attributes)) {
      return false;
    }
    for (const RdnAttribute& attribute : attributes) {
      if (attribute.type == DerSpan(kOidEmailAddress)) {
        *found = true;
        return true;
      }
    }
  }
  *found = false;
  return true;
}

}  // namespace net
