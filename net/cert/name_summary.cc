#include "net/cert/name_summary.h"

#include "net/cert/name_attribute_oids.h"

namespace net {

NameSummary::NameSummary() = default;
NameSummary::NameSummary(const NameSummary&) = default;
NameSummary& NameSummary::operator=(const NameSummary&) = default;
NameSummary::~NameSummary() = default;

bool NameSummary::Parse(DerSpan name_tlv, PrintableStringMode mode) {
  RdnSequence rdns;
  if (!ParseNameTlv(name_tlv, &rdns)) {
    return false;
  }
  const struct {
    DerSpan type;
    std::string* field;
  } single_fields[] = {
      {DerSpan(kOidCommonName), &common_name},
      {DerSpan(kOidLocalityName), &locality_name},
      {DerSpan(kOidStateOrProvinceName), &state_or_province_name},
      {DerSpan(kOidCountryName), &country_name},
  };
  const struct {
    DerSpan type;
    std::vector<std::string>* list;
  } list_fields[] = {
      {DerSpan(kOidStreetAddress), &street_addresses},
      {DerSpan(kOidOrganizationName), &organization_names},
      {DerSpan(kOidOrganizationalUnitName), &organization_unit_names},
      {DerSpan(kOidDomainComponent), &domain_components},
  };
  for (const Rdn& rdn : rdns) {
    for (const RdnAttribute& attribute : rdn) {
      for (const auto& single : single_fields) {
        // Later occurrences are ignored, not even converted.
        if (attribute.type == single.type && single.field->empty() &&
            !attribute.ToTextWithMode(mode, single.field)) {
          return false;
        }
      }
      for (const auto& multi : list_fields) {
        if (attribute.type != multi.type) {
          continue;
        }
        std::string text;
        if (!attribute.ToTextWithMode(mode, &text)) {
          return false;
        }
        multi.list->push_back(std::move(text));
      }
    }
  }
  return true;
}

std::string NameSummary::DisplayName() const {
  if (!common_name.empty()) {
    return common_name;
  }
  if (!organization_names.empty()) {
    return organization_names.front();
  }
  if (!organization_unit_names.empty()) {
    return organization_unit_names.front();
  }
  return std::string();
}

}  // namespace net
