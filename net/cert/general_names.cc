/*
 * Sorts DER GeneralName elements into the per-kind vectors of a GeneralNameSet. FromTlv strips the
 * outer SEQUENCE and hands the contents to FromValue, which cuts out one element at a time for
 * ParseOneGeneralName. That function chooses the kind by tag and sets the kind's bit once the name
 * is stored. Texts and spans are views into the input, so the input must outlive the set.
 */
#include "net/cert/general_names.h"

#include "base/strings/string_util.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/der_reader.h"
#include "net/cert/der_tag.h"

namespace net {
namespace {

// A netmask is ones followed only by zeros; |prefix_length| gets the ones.
bool ParseMask(const IPAddress& mask, unsigned* prefix_length) {
  const size_t ones = MaskPrefixLength(mask);
  const IPAddressBytes& bytes = mask.bytes();
  // Any one bit after the leading run makes the mask non-contiguous. For FF00FF00 the run is 8
  // bits long; bits 8 to 15 are zero, then bit 16 is found set in byte 2 and the mask is refused.
  for (size_t bit = ones; bit < bytes.size() * 8; ++bit) {
    if (bytes[bit / 8] & (0x80 >> (bit % 8))) {
      return false;
    }
  }
  *prefix_length = static_cast<unsigned>(ones);
  return true;
}

// The length alone tells IPv4 from IPv6: 4 or 16 bytes for an address, 8 or 32 for an address with
// its mask. Nothing is added to the set on failure.
bool ParseIpAddress(DerSpan value, IpAddressForm form, GeneralNameSet* names) {
  const size_t size = value.size();
  if (form == IpAddressForm::kAddressOnly) {
    if (size != IPAddress::kIPv4AddressSize &&
        size != IPAddress::kIPv6AddressSize) {
      return false;
    }
    names->ip_addresses.emplace_back(value.data(), size);
    return true;
  }
  if (size != 2 * IPAddress::kIPv4AddressSize &&
      size != 2 * IPAddress::kIPv6AddressSize) {
    return false;
  }
  const size_t half = size / 2;
  unsigned prefix_length = 0;
  if (!ParseMask(IPAddress(value.data() + half, half), &prefix_length)) {
    return false;
  }
  // The address is stored as encoded; bits beyond the prefix are not cleared.
  names->ip_address_ranges.emplace_back(IPAddress(value.data(), half),
                                        prefix_length);
  return true;
}

// Adds an ASCII text name, or records |not_ascii| and fails.
bool AddText(DerSpan value, std::vector<std::string_view>* texts,
             CertIssueId not_ascii, CertIssueList* issues) {
  if (!base::IsStringASCII(value.AsStringView())) {
    issues->AddError(not_ascii);
    return false;
  }
  texts->push_back(value.AsStringView());
  return true;
}

}  // namespace

GeneralNameSet::GeneralNameSet() = default;
GeneralNameSet::~GeneralNameSet() = default;

// A name is stored only after its checks pass, so a false result leaves the set as it was. A
// broken element or directoryName fails without an issue of its own; the callers that walk a list
// add a general one.
bool ParseOneGeneralName(DerSpan element, IpAddressForm ip_form,
                         GeneralNameSet* names, CertIssueList* issues) {
  CertIssueList local_issues;
  if (!issues) {
    issues = &local_issues;
  }
  DerReader reader(element);
  DerTag tag = 0;
  DerSpan value;
  if (!reader.ReadTagAndValue(&tag, &value)) {
    return false;
  }
  uint32_t kind = 0;
  // The tag includes the primitive or constructed bit, so a dNSName tag in constructed form
  // matches no case and ends up in the default branch.
  switch (tag) {
    case ContextTagConstructed(0):
      names->other_names.push_back(value);
      kind = GeneralNameKind::kOtherName;
      break;
    case ContextTagPrimitive(1):
      if (!AddText(value, &names->rfc822_names,
                   cert_issues::kRfc822NameNotAscii, issues)) {
        return false;
      }
      kind = GeneralNameKind::kRfc822Name;
      break;
    case ContextTagPrimitive(2):
      if (!AddText(value, &names->dns_names, cert_issues::kDnsNameNotAscii,
                   issues)) {
        return false;
      }
      kind = GeneralNameKind::kDnsName;
      break;
    case ContextTagConstructed(3):
      names->x400_addresses.push_back(value);
      kind = GeneralNameKind::kX400Address;
      break;
    case ContextTagConstructed(4): {
      // Name is a CHOICE, so its tag [4] is explicit and wraps a complete SEQUENCE. Only that
      // wrapper is opened here; the RDNs inside are not parsed.
      DerReader name_reader(value);
      DerSpan name;
      if (!name_reader.ReadTag(kDerSequence, &name) || name_reader.HasMore()) {
        return false;
      }
      names->directory_names.push_back(name);
      kind = GeneralNameKind::kDirectoryName;
      break;
    }
    case ContextTagConstructed(5):
      names->edi_party_names.push_back(value);
      kind = GeneralNameKind::kEdiPartyName;
      break;
    case ContextTagPrimitive(6):
      if (!AddText(value, &names->uniform_resource_identifiers,
                   cert_issues::kUriNotAscii, issues)) {
        return false;
      }
      kind = GeneralNameKind::kUniformResourceIdentifier;
      break;
    case ContextTagPrimitive(7):
      if (!ParseIpAddress(value, ip_form, names)) {
        issues->AddError(cert_issues::kFailedParsingIp);
        return false;
      }
      kind = GeneralNameKind::kIpAddress;
      break;
    case ContextTagPrimitive(8):
      names->registered_ids.push_back(value);
      kind = GeneralNameKind::kRegisteredId;
      break;
    default:
      issues->AddError(cert_issues::kUnknownGeneralNameType,
                       OneCountParam("tag", tag));
      return false;
  }
  // Reached only when a name was stored, which keeps the bits in step with the vectors.
  names->present_name_types |= kind;
  return true;
}

std::unique_ptr<GeneralNameSet> GeneralNameSet::FromTlv(
    DerSpan general_names_tlv, CertIssueList* issues) {
  CertIssueList local_issues;
  if (!issues) {
    issues = &local_issues;
  }
  DerReader reader(general_names_tlv);
  DerSpan contents;
  if (!reader.ReadTag(kDerSequence, &contents)) {
    issues->AddError(cert_issues::kFailedReadingGeneralNames);
    return nullptr;
  }
  // The SEQUENCE has to fill the whole input; bytes after it are an error, unlike in ParseNameTlv.
  if (reader.HasMore()) {
    issues->AddError(cert_issues::kGeneralNamesTrailingData);
    return nullptr;
  }
  return FromValue(contents, issues);
}

std::unique_ptr<GeneralNameSet> GeneralNameSet::FromValue(
    DerSpan general_names, CertIssueList* issues) {
  CertIssueList local_issues;
  if (!issues) {
    issues = &local_issues;
  }
  DerReader reader(general_names);
  // GeneralNames must hold at least one name, so empty contents are an error and not an empty set.
  if (!reader.HasMore()) {
    issues->AddError(cert_issues::kGeneralNamesEmpty);
    return nullptr;
  }
  auto names = std::make_unique<GeneralNameSet>();
  while (reader.HasMore()) {
    DerSpan element;
    if (!reader.ReadRawTlv(&element)) {
      issues->AddError(cert_issues::kFailedReadingGeneralName);
      return nullptr;
    }
    // An address with a netmask belongs to name constraints only, so 8 bytes such as
    // C0000200FFFFFF00 fail here.
    if (!ParseOneGeneralName(element, IpAddressForm::kAddressOnly, names.get(),
                             issues)) {
      // Comes after any specific issue: a non-ASCII dNSName leaves kDnsNameNotAscii first, then
      // this one. Names already read are dropped with the set.
      issues->AddError(cert_issues::kFailedParsingGeneralName);
      return nullptr;
    }
  }
  return names;
}

}  // namespace net
