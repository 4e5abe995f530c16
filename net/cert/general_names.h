// GeneralNames (subjectAltName and the bases of name-constraint subtrees).

#ifndef NET_CERT_GENERAL_NAMES_H_
#define NET_CERT_GENERAL_NAMES_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "net/base/ip_address.h"
#include "net/cert/cert_issue_list.h"
#include "net/cert/der_span.h"

namespace net {

// Bits for the kinds of GeneralName.
struct GeneralNameKind {
  static constexpr uint32_t kOtherName = 0x001;
  static constexpr uint32_t kRfc822Name = 0x002;
  static constexpr uint32_t kDnsName = 0x004;
  static constexpr uint32_t kX400Address = 0x008;
  static constexpr uint32_t kDirectoryName = 0x010;
  static constexpr uint32_t kEdiPartyName = 0x020;
  static constexpr uint32_t kUniformResourceIdentifier = 0x040;
  static constexpr uint32_t kIpAddress = 0x080;
  static constexpr uint32_t kRegisteredId = 0x100;
  static constexpr uint32_t kAll = 0x1FF;
};

// How an iPAddress is encoded: an address (subjectAltName) or an address
// followed by a netmask (name constraints).
enum class IpAddressForm {
  kAddressOnly = 0,
  kAddressAndMask = 1,
};

// The names of a GeneralNames structure, sorted by kind. Spans and texts
// point into the certificate's bytes.
struct GeneralNameSet {
  GeneralNameSet();
  GeneralNameSet(const GeneralNameSet&) = delete;
  GeneralNameSet& operator=(const GeneralNameSet&) = delete;
  ~GeneralNameSet();

  // A GeneralNames element (the SEQUENCE, with nothing after it).
  static std::unique_ptr<GeneralNameSet> FromTlv(DerSpan general_names_tlv,
                                                 CertIssueList* issues);
  // The contents of the GeneralNames SEQUENCE.
  static std::unique_ptr<GeneralNameSet> FromValue(DerSpan general_names,
                                                   CertIssueList* issues);

  std::vector<DerSpan> other_names;
  std::vector<std::string_view> rfc822_names;
  std::vector<std::string_view> dns_names;
  std::vector<DerSpan> x400_addresses;
  // Contents of the Name SEQUENCE of each directoryName.
  std::vector<DerSpan> directory_names;
  std::vector<DerSpan> edi_party_names;
  std::vector<std::string_view> uniform_resource_identifiers;
  std::vector<IPAddress> ip_addresses;
  // Address and prefix length in bits.
  std::vector<std::pair<IPAddress, unsigned>> ip_address_ranges;
  std::vector<DerSpan> registered_ids;
  // GeneralNameKind bits of every name added.
  uint32_t present_name_types = 0;
};

// Adds the one GeneralName element |element| to |names|. |issues| may be
// null.
bool ParseOneGeneralName(DerSpan element, IpAddressForm ip_form,
                         GeneralNameSet* names, CertIssueList* issues);

}  // namespace net

#endif  // NET_CERT_GENERAL_NAMES_H_
