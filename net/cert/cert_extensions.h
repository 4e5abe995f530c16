// X.509 v3 extensions: the Extensions list and the values of the extensions
// that path verification uses. Spans point into the certificate's bytes.

#ifndef NET_CERT_CERT_EXTENSIONS_H_
#define NET_CERT_CERT_EXTENSIONS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "net/cert/cert_issue_list.h"
#include "net/cert/der_span.h"
#include "net/cert/der_values.h"

namespace net {

struct ExtensionEntry {
  DerSpan oid;
  DerSpan value;  // Contents of extnValue.
  bool critical = false;
};

// Keyed by OID; iteration is in OID byte order.
using ExtensionMap = std::map<DerSpan, ExtensionEntry>;

struct BasicConstraintsInfo {
  bool is_ca = false;
  bool has_path_len = false;
  uint8_t path_len = 0;
};

// Contents of each present field, unparsed.
struct AkiInfo {
  std::optional<DerSpan> key_identifier;
  std::optional<DerSpan> authority_cert_issuer;
  std::optional<DerSpan> authority_cert_serial_number;
};

struct PolicyConstraintsInfo {
  bool has_require_explicit_policy = false;
  uint8_t require_explicit_policy = 0;
  bool has_inhibit_policy_mapping = false;
  uint8_t inhibit_policy_mapping = 0;
};

struct PolicyMappingPair {
  DerSpan issuer_domain_policy;
  DerSpan subject_domain_policy;
};

bool ParseOneExtension(DerSpan element, ExtensionEntry* out);
// At least one extension; a repeated OID fails the list.
bool ParseExtensionList(DerSpan extensions_der, ExtensionMap* out);

bool ParseBasicConstraintsValue(DerSpan value, BasicConstraintsInfo* out);
// Fails for an empty or all-zero BIT STRING.
bool ParseKeyUsageValue(DerSpan value, DerBitString* out);
// OIDs in certificate order, duplicates kept.
bool ParseExtKeyUsageValue(DerSpan value, std::vector<DerSpan>* out);
bool ParseAiaValue(DerSpan value, std::vector<std::string_view>* ca_issuers,
                   std::vector<std::string_view>* ocsp);
bool ParseSkiValue(DerSpan value, DerSpan* out);
bool ParseAkiValue(DerSpan value, AkiInfo* out);
bool ParsePolicyConstraintsValue(DerSpan value, PolicyConstraintsInfo* out);
bool ParseInhibitAnyPolicyValue(DerSpan value, uint8_t* out);
bool ParsePolicyMappingsValue(DerSpan value,
                              std::vector<PolicyMappingPair>* out);
// Policy OIDs sorted ascending without duplicates. Qualifiers are restricted
// to CPS and user notice when |fail_on_unknown_qualifiers| is set and always
// under anyPolicy. |issues| may be null.
bool ParseCertPoliciesValue(DerSpan value, bool fail_on_unknown_qualifiers,
                            std::vector<DerSpan>* policy_oids,
                            CertIssueList* issues);

}  // namespace net

#endif  // NET_CERT_CERT_EXTENSIONS_H_
