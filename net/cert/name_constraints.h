// The nameConstraints extension and the check of a certificate's names
// against it.

#ifndef NET_CERT_NAME_CONSTRAINTS_H_
#define NET_CERT_NAME_CONSTRAINTS_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "net/base/ip_address.h"
#include "net/cert/cert_issue_list.h"
#include "net/cert/der_span.h"
#include "net/cert/general_names.h"

namespace net {

// How a wildcard dNSName ("*.example.com") meets a constraint: kPartialMatch
// lets it match when some name it covers could (used for exclusions),
// kFullMatch only when every name it covers would.
enum class DnsWildcardMode {
  kPartialMatch = 0,
  kFullMatch = 1,
};

class NameConstraintSet {
 public:
  NameConstraintSet(const NameConstraintSet&) = delete;
  NameConstraintSet& operator=(const NameConstraintSet&) = delete;
  ~NameConstraintSet();

  // Parses the extension value. |issues| may be null; on failure the caller
  // records its own issue.
  static std::unique_ptr<NameConstraintSet> Create(DerSpan extension_value,
                                                   bool is_critical,
                                                   CertIssueList* issues);

  // Checks a certificate's subject (Name contents) and subjectAltName
  // (may be null); records at most one issue when they are not permitted.
  void CheckCertificate(DerSpan subject,
                        const GeneralNameSet* subject_alt_names,
                        CertIssueList* issues) const;

  // A name matching an excluded entry is refused; otherwise it must match
  // a permitted entry of its kind, when there are any (RFC 5280: with no
  // permitted subtree of a kind, every name of that kind not excluded is
  // acceptable).
  bool DnsNameAllowed(std::string_view name) const;
  bool DirectoryNameAllowed(DerSpan name) const;
  bool IpAddressAllowed(const IPAddress& address) const;

  const GeneralNameSet& permitted() const { return permitted_; }
  const GeneralNameSet& excluded() const { return excluded_; }
  uint32_t constrained_name_types() const { return constrained_name_types_; }

 private:
  NameConstraintSet();

  GeneralNameSet permitted_;
  GeneralNameSet excluded_;
  uint32_t constrained_name_types_ = 0;
};

// Parses GeneralSubtrees contents into |names|; subtrees with a minimum or
// maximum are refused. |issues| may be null.
bool ParseGeneralSubtrees(DerSpan subtrees, GeneralNameSet* names,
                          CertIssueList* issues);

bool DnsNameMatchesConstraint(std::string_view name,
                              std::string_view constraint,
                              DnsWildcardMode mode);

}  // namespace net

#endif  // NET_CERT_NAME_CONSTRAINTS_H_
