/*
 * Parses a nameConstraints extension and decides whether a certificate's names satisfy it. Create
 * fills a permitted and an excluded GeneralNameSet through ParseGeneralSubtrees and records which
 * kinds are enforced. CheckCertificate first bounds the number of comparisons, then refuses
 * constrained kinds it has no comparison for, then tests each DNS name, directory name and
 * address. An excluded match wins over a permitted one, and permitted entries restrict only names
 * of their own kind.
 */
#include "net/cert/name_constraints.h"

#include <limits>

#include "base/strings/string_util.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/der_reader.h"
#include "net/cert/der_tag.h"
#include "net/cert/name_matching.h"

namespace net {
namespace {

// Beyond this many pairwise comparisons a certificate is refused unchecked.
constexpr uint64_t kMaxNameConstraintChecks = 1 << 20;

// Kinds that non-critical constraints are enforced for.
constexpr uint32_t kNonCriticalKinds = GeneralNameKind::kDnsName |
                                       GeneralNameKind::kDirectoryName |
                                       GeneralNameKind::kIpAddress;

// Unsigned addition wraps around, and a wrapped sum is smaller than either operand. Staying at the
// maximum keeps a huge count above the limit instead of letting it wrap to a small one.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  const uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
  // Dividing the maximum by one factor finds an overflow before it happens; the zero test protects
  // the division.
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) {
    return std::numeric_limits<uint64_t>::max();
  }
  return a * b;
}

std::string_view DropTrailingDot(std::string_view text) {
  if (!text.empty() && text.back() == '.') {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

bool DnsNameMatchesConstraint(std::string_view name,
                              std::string_view constraint,
                              DnsWildcardMode mode) {
  if (constraint.empty()) {
    return true;
  }
  name = DropTrailingDot(name);
  constraint = DropTrailingDot(constraint);

  // A wildcard may stand for the very host that is constrained. With "*.example.com" and
  // "host.example.com", both leave "example.com" once the first label is cut off, so the wildcard
  // counts as a match. In full mode this step is skipped and the suffix test below fails.
  if (mode == DnsWildcardMode::kPartialMatch && name.size() > 2 &&
      name.starts_with("*.")) {
    const size_t dot = constraint.find('.');
    if (dot != std::string_view::npos &&
        base::EqualsCaseInsensitiveASCII(name.substr(2),
                                         constraint.substr(dot + 1))) {
      return true;
    }
  }

  if (!base::EndsWith(name, constraint, base::CompareCase::INSENSITIVE_ASCII)) {
    return false;
  }
  if (name.size() == constraint.size()) {
    return true;
  }
  // A constraint with a leading dot covers subdomains only: "example.com" is too short to end with
  // ".example.com". Removing the dot here lets the boundary test below serve both spellings.
  if (constraint.starts_with('.')) {
    constraint.remove_prefix(1);
  }
  return name.size() > constraint.size() &&
         name[name.size() - constraint.size() - 1] == '.';
}

// Adds the base of every subtree to the set. At least one subtree is required. Names read before a
// failure stay in the set, so the caller has to discard it, as Create does.
bool ParseGeneralSubtrees(DerSpan subtrees, GeneralNameSet* names,
                          CertIssueList* issues) {
  CertIssueList local_issues;
  if (!issues) {
    issues = &local_issues;
  }
  DerReader reader(subtrees);
  if (!reader.HasMore()) {
    return false;
  }
  while (reader.HasMore()) {
    DerReader subtree;
    DerSpan base;
    if (!reader.ReadSequence(&subtree) || !subtree.ReadRawTlv(&base)) {
      return false;
    }
    if (!ParseOneGeneralName(base, IpAddressForm::kAddressAndMask, names,
                             issues)) {
      issues->AddError(cert_issues::kFailedParsingGeneralName);
      return false;
    }
    // The minimum is absent when 0 (its default) and no maximum is allowed,
    // so anything after the base is refused.
    if (subtree.HasMore()) {
      return false;
    }
  }
  return true;
}

NameConstraintSet::NameConstraintSet() = default;
NameConstraintSet::~NameConstraintSet() = default;

// Null means the extension is malformed, not that there are no constraints. The stored names are
// views into the extension bytes, which must outlive the result.
std::unique_ptr<NameConstraintSet> NameConstraintSet::Create(
    DerSpan extension_value, bool is_critical, CertIssueList* issues) {
  DerReader outer(extension_value);
  DerReader sequence;
  if (!outer.ReadSequence(&sequence) || outer.HasMore()) {
    return nullptr;
  }
  auto constraints = std::unique_ptr<NameConstraintSet>(new NameConstraintSet);
  // Limits only constrained_name_types_. The two sets keep every kind bit they parsed, and the
  // per-kind checks below read those bits directly.
  const uint32_t mask = is_critical ? GeneralNameKind::kAll : kNonCriticalKinds;

  DerSpan permitted;
  bool has_permitted = false;
  if (!sequence.ReadOptionalTag(ContextTagConstructed(0), &permitted,
                                &has_permitted)) {
    return nullptr;
  }
  if (has_permitted) {
    if (!ParseGeneralSubtrees(permitted, &constraints->permitted_, issues)) {
      return nullptr;
    }
    constraints->constrained_name_types_ |=
        constraints->permitted_.present_name_types & mask;
  }

  DerSpan excluded;
  bool has_excluded = false;
  if (!sequence.ReadOptionalTag(ContextTagConstructed(1), &excluded,
                                &has_excluded)) {
    return nullptr;
  }
  if (has_excluded) {
    if (!ParseGeneralSubtrees(excluded, &constraints->excluded_, issues)) {
      return nullptr;
    }
    constraints->constrained_name_types_ |=
        constraints->excluded_.present_name_types & mask;
  }

  // At least one of the two lists must be present. They are read in the order [0], [1], so a
  // permitted list placed after the excluded one is still unread here and is refused.
  if ((!has_permitted && !has_excluded) || sequence.HasMore()) {
    return nullptr;
  }
  return constraints;
}

// Adds at most one issue, for the first name that fails. With a subjectAltName the subject is
// checked only if it is not empty; without one it is checked in any case.
void NameConstraintSet::CheckCertificate(
    DerSpan subject, const GeneralNameSet* subject_alt_names,
    CertIssueList* issues) const {
  CertIssueList local_issues;
  if (!issues) {
    issues = &local_issues;
  }
  const uint64_t directory_constraints = SaturatingAdd(
      excluded_.directory_names.size(), permitted_.directory_names.size());
  uint64_t work = 0;
  if (subject_alt_names) {
    const GeneralNameSet& san = *subject_alt_names;
    // Worst case: each name is compared with every excluded and every permitted entry of its kind.
    // 1024 DNS names against 1024 entries give exactly 1 << 20 and pass; one more entry exceeds
    // the limit.
    work = SaturatingMultiply(
        san.dns_names.size(),
        SaturatingAdd(excluded_.dns_names.size(), permitted_.dns_names.size()));
    work = SaturatingAdd(work, SaturatingMultiply(san.directory_names.size(),
                                                  directory_constraints));
    work = SaturatingAdd(
        work,
        SaturatingMultiply(san.ip_addresses.size(),
                           SaturatingAdd(excluded_.ip_address_ranges.size(),
                                         permitted_.ip_address_ranges.size())));
    if (!subject.empty()) {
      work = SaturatingAdd(work, directory_constraints);
    }
  } else {
    work = directory_constraints;
  }
  if (work > kMaxNameConstraintChecks) {
    issues->AddError(cert_issues::kTooManyNameConstraintChecks);
    return;
  }

  if (subject_alt_names) {
    const GeneralNameSet& san = *subject_alt_names;
    // Kinds such as URIs and email addresses have no comparison here, so a certificate that has a
    // name of such a constrained kind is refused whatever the name says. For non-critical
    // constraints the mask in Create has already removed these kinds, and the test has no effect.
    if (constrained_name_types_ & san.present_name_types & ~kNonCriticalKinds) {
      issues->AddError(cert_issues::kNotPermittedByNameConstraints);
      return;
    }
    for (std::string_view dns_name : san.dns_names) {
      if (!DnsNameAllowed(dns_name)) {
        issues->AddError(cert_issues::kNotPermittedByNameConstraints);
        return;
      }
    }
    for (DerSpan directory_name : san.directory_names) {
      if (!DirectoryNameAllowed(directory_name)) {
        issues->AddError(cert_issues::kNotPermittedByNameConstraints);
        return;
      }
    }
    for (const IPAddress& address : san.ip_addresses) {
      if (!IpAddressAllowed(address)) {
        issues->AddError(cert_issues::kNotPermittedByNameConstraints);
        return;
      }
    }
    if (subject.empty()) {
      return;
    }
  } else if (constrained_name_types_ & GeneralNameKind::kRfc822Name) {
    bool has_email = false;
    // Without a subjectAltName, an email address in the subject counts as an rfc822Name. A subject
    // that cannot be read is treated as if it had one.
    if (!NameHasEmailAttribute(subject, &has_email) || has_email) {
      issues->AddError(cert_issues::kNotPermittedByNameConstraints);
      return;
    }
  }

  if (!DirectoryNameAllowed(subject)) {
    issues->AddError(cert_issues::kNotPermittedByNameConstraints);
  }
}

// Exclusion uses the partial wildcard mode and permission the full one, so doubt goes against the
// name: "*.example.com" is refused if "host.example.com" is excluded, but is not allowed merely
// because "host.example.com" is permitted.
bool NameConstraintSet::DnsNameAllowed(std::string_view name) const {
  for (std::string_view excluded : excluded_.dns_names) {
    if (DnsNameMatchesConstraint(name, excluded,
                                 DnsWildcardMode::kPartialMatch)) {
      return false;
    }
  }
  if (!(permitted_.present_name_types & GeneralNameKind::kDnsName)) {
    return true;  // Nothing of this kind is permitted explicitly.
  }
  for (std::string_view permitted : permitted_.dns_names) {
    if (DnsNameMatchesConstraint(name, permitted,
                                 DnsWildcardMode::kFullMatch)) {
      return true;
    }
  }
  return false;
}

bool NameConstraintSet::DirectoryNameAllowed(DerSpan name) const {
  for (DerSpan excluded : excluded_.directory_names) {
    if (NameIsWithinSubtree(name, excluded)) {
      return false;
    }
  }
  if (!(permitted_.present_name_types & GeneralNameKind::kDirectoryName)) {
    return true;  // Nothing of this kind is permitted explicitly.
  }
  for (DerSpan permitted : permitted_.directory_names) {
    if (NameIsWithinSubtree(name, permitted)) {
      return true;
    }
  }
  // Permitted subtrees of this kind exist and none contains the name, so it is refused.
  return false;
}

bool NameConstraintSet::IpAddressAllowed(const IPAddress& address) const {
  for (const auto& [range, prefix_length] : excluded_.ip_address_ranges) {
    if (IPAddressMatchesPrefix(address, range, prefix_length)) {
      return false;
    }
  }
  if (!(permitted_.present_name_types & GeneralNameKind::kIpAddress)) {
    return true;  // Nothing of this kind is permitted explicitly.
  }
  for (const auto& [range, prefix_length] : permitted_.ip_address_ranges) {
    if (IPAddressMatchesPrefix(address, range, prefix_length)) {
      return true;
    }
  }
  return false;
}

}  // namespace net
