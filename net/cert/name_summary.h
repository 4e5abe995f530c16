// The displayable attributes of a certificate's subject or issuer.

#ifndef NET_CERT_NAME_SUMMARY_H_
#define NET_CERT_NAME_SUMMARY_H_

#include <string>
#include <vector>

#include "net/cert/der_span.h"
#include "net/cert/distinguished_name.h"

namespace net {

struct NameSummary {
  NameSummary();
  NameSummary(const NameSummary&);
  NameSummary& operator=(const NameSummary&);
  ~NameSummary();

  // Reads a Name element. The single-valued fields keep their first
  // occurrence; the lists keep every occurrence in order.
  bool Parse(DerSpan name_tlv, PrintableStringMode mode);

  // The common name, else the first organization, else the first
  // organizational unit, else empty.
  std::string DisplayName() const;

  std::string common_name;
  std::string locality_name;
  std::string state_or_province_name;
  std::string country_name;
  std::vector<std::string> street_addresses;
  std::vector<std::string> organization_names;
  std::vector<std::string> organization_unit_names;
  std::vector<std::string> domain_components;
};

}  // namespace net

#endif  // NET_CERT_NAME_SUMMARY_H_
