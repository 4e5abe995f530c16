/*
 * Turns DER-encoded certificate extensions into plain structures. ParseExtensionList splits the
 * whole list into entries keyed by OID, and the value parsers then take the octet string contents
 * of a single entry. Results are mostly spans into the input, not copies, so the input has to
 * outlive them. A parser that returns false may already have written part of its output, so
 * results count only after true.
 */
#include "net/cert/cert_extensions.h"

#include <algorithm>

#include "base/strings/string_util.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/cert_oids.h"
#include "net/cert/der_reader.h"

namespace net {
namespace {

// Reads the outer SEQUENCE of |value| with nothing after it.
bool OpenSequence(DerSpan value, DerReader* reader) {
  DerReader outer(value);
  return outer.ReadSequence(reader) && !outer.HasMore();
}

// One PolicyQualifierInfo; |restricted| limits the qualifier OIDs.
bool ParsePolicyQualifier(DerReader* qualifiers, bool restricted,
                          CertIssueList* issues) {
  DerReader info;
  if (!qualifiers->ReadSequence(&info)) {
    return false;
  }
  DerSpan oid;
  if (!info.ReadTag(kDerOid, &oid)) {
    return false;
  }
  // In restricted mode only the two standard qualifiers pass, the practice statement pointer and
  // the user notice. Otherwise an unknown OID is accepted as long as the structure around it is
  // sound.
  if (restricted && oid != DerSpan(kOidCpsQualifier) &&
      oid != DerSpan(kOidUserNoticeQualifier)) {
    issues->AddError(cert_issues::kUnknownPolicyQualifierOid,
                     OneDerParam("oid", oid));
    return false;
  }
  DerSpan qualifier;
  // The qualifier's form depends on the OID, so it is read as one complete element of whatever tag
  // and its contents are not examined.
  if (!info.ReadRawTlv(&qualifier)) {
    issues->AddError(cert_issues::kPolicyQualifierInfoMissingQualifier);
    return false;
  }
  if (info.HasMore()) {
    issues->AddError(cert_issues::kPolicyQualifierInfoTrailingData);
    return false;
  }
  return true;
}

bool ParsePolicyQualifiers(DerReader* info, bool restricted,
                           CertIssueList* issues) {
  DerReader qualifiers;
  if (!info->ReadSequence(&qualifiers)) {
    return false;
  }
  // The field is optional, so a policy without qualifiers leaves it out; a sequence that is
  // present but empty is an error.
  if (!qualifiers.HasMore()) {
    issues->AddError(cert_issues::kPolicyQualifiersEmptySequence);
    return false;
  }
  while (qualifiers.HasMore()) {
    if (!ParsePolicyQualifier(&qualifiers, restricted, issues)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseOneExtension(DerSpan element, ExtensionEntry* out) {
  DerReader outer(element);
  DerReader extension;
  if (!outer.ReadSequence(&extension) || outer.HasMore()) {
    return false;
  }
  if (!extension.ReadTag(kDerOid, &out->oid)) {
    return false;
  }
  DerSpan critical_contents;
  bool has_critical = false;
  if (!extension.ReadOptionalTag(kDerBoolean, &critical_contents,
                                 &has_critical)) {
    return false;
  }
  out->critical = false;
  if (has_critical) {
    // DER omits the default; an explicit FALSE is not DER.
    if (!ParseDerBoolean(critical_contents, &out->critical) || !out->critical) {
      return false;
    }
  }
  // |value| receives the contents of the octet string, which are themselves DER and go to the
  // parser for that OID.
  return extension.ReadTag(kDerOctetString, &out->value) &&
         !extension.HasMore();
}

bool ParseExtensionList(DerSpan extensions_der, ExtensionMap* out) {
  DerReader list;
  // A certificate without extensions omits the list, so an empty one is malformed.
  if (!OpenSequence(extensions_der, &list) || !list.HasMore()) {
    return false;
  }
  // Cleared only once the outer sequence has been accepted. A later failure leaves the entries
  // read up to that point.
  out->clear();
  while (list.HasMore()) {
    DerSpan element;
    ExtensionEntry entry;
    if (!list.ReadRawTlv(&element) || !ParseOneExtension(element, &entry)) {
      return false;
    }
    // emplace does not insert when the OID is already present, so a repeated extension fails the
    // whole list and neither copy silently wins.
    if (!out->emplace(entry.oid, entry).second) {
      return false;
    }
  }
  return true;
}

bool ParseBasicConstraintsValue(DerSpan value, BasicConstraintsInfo* out) {
  DerReader reader;
  if (!OpenSequence(value, &reader)) {
    return false;
  }
  DerSpan ca_contents;
  bool has_ca = false;
  if (!reader.ReadOptionalTag(kDerBoolean, &ca_contents, &has_ca)) {
    return false;
  }
  out->is_ca = false;
  // An explicit FALSE is tolerated here: too many issued certificates use it.
  if (has_ca && !ParseDerBoolean(ca_contents, &out->is_ca)) {
    return false;
  }
  DerSpan path_len;
  if (!reader.ReadOptionalTag(kDerInteger, &path_len, &out->has_path_len)) {
    return false;
  }
  // Zero is also a real limit, meaning no further intermediates, so callers have to consult
  // has_path_len to tell it from no limit.
  out->path_len = 0;
  if (out->has_path_len && !ParseDerUint8(path_len, &out->path_len)) {
    return false;
  }
  return !reader.HasMore();
}

bool ParseKeyUsageValue(DerSpan value, DerBitString* out) {
  DerReader reader(value);
  if (!reader.ReadBitString(out) || reader.HasMore()) {
    return false;
  }
  // At least one usage bit has to be set: contents of 0x80 pass, while 0x00 or an empty bit string
  // fails.
  return std::any_of(out->bytes.begin(), out->bytes.end(),
                     [](uint8_t b) { return b != 0; });
}

bool ParseExtKeyUsageValue(DerSpan value, std::vector<DerSpan>* out) {
  DerReader reader;
  if (!OpenSequence(value, &reader) || !reader.HasMore()) {
    return false;
  }
  out->clear();
  while (reader.HasMore()) {
    DerSpan oid;
    if (!reader.ReadTag(kDerOid, &oid)) {
      return false;
    }
    // Purposes stay in their encoded order, and a repeated one is kept.
    out->push_back(oid);
  }
  return true;
}

bool ParseAiaValue(DerSpan value, std::vector<std::string_view>* ca_issuers,
                   std::vector<std::string_view>* ocsp) {
  ca_issuers->clear();
  ocsp->clear();
  DerReader outer(value);
  DerReader list;
  if (!outer.ReadSequence(&list) || !list.HasMore()) {
    return false;
  }
  while (list.HasMore()) {
    DerReader description;
    DerSpan method;
    DerTag location_tag = 0;
    DerSpan location;
    if (!list.ReadSequence(&description) ||
        !description.ReadTag(kDerOid, &method) ||
        !description.ReadTagAndValue(&location_tag, &location)) {
      return false;
    }
    // Tag 6 is the URI form of a general name. Other forms, such as a directory name, are skipped
    // without failing the value.
    if (location_tag != ContextTagPrimitive(6)) {
      continue;
    }
    // This runs before the method is looked at, so a non-ASCII URI fails the whole value even
    // under a method that would be ignored.
    if (!base::IsStringASCII(location.AsStringView())) {
      return false;
    }
    if (method == DerSpan(kOidAdCaIssuers)) {
      ca_issuers->push_back(location.AsStringView());
    } else if (method == DerSpan(kOidAdOcsp)) {
      ocsp->push_back(location.AsStringView());
    }
  }
  return true;
}

bool ParseSkiValue(DerSpan value, DerSpan* out) {
  DerReader reader(value);
  return reader.ReadTag(kDerOctetString, out) && !reader.HasMore();
}

bool ParseAkiValue(DerSpan value, AkiInfo* out) {
  DerReader reader;
  if (!OpenSequence(value, &reader)) {
    return false;
  }
  *out = AkiInfo();
  // The two arrays run in parallel. Tag 1 is constructed because it holds a list of general names,
  // while the other two hold plain bytes.
  const DerTag tags[] = {ContextTagPrimitive(0), ContextTagConstructed(1),
                         ContextTagPrimitive(2)};
  std::optional<DerSpan>* fields[] = {&out->key_identifier,
                                      &out->authority_cert_issuer,
                                      &out->authority_cert_serial_number};
  // The fields are tried once each in ascending order. If field 2 comes before field 1, the pass
  // for 1 finds nothing, the pass for 2 reads its field, and field 1 is left over for the check
  // below to reject.
  for (size_t i = 0; i < 3; ++i) {
    DerSpan contents;
    bool present = false;
    if (!reader.ReadOptionalTag(tags[i], &contents, &present)) {
      return false;
    }
    if (present) {
      *fields[i] = contents;
    }
  }
  if (reader.HasMore()) {
    return false;
  }
  // Issuer and serial number identify a certificate only together, so both or neither must be
  // present. A key identifier alone passes, and so does an empty sequence.
  return out->authority_cert_issuer.has_value() ==
         out->authority_cert_serial_number.has_value();
}

bool ParsePolicyConstraintsValue(DerSpan value, PolicyConstraintsInfo* out) {
  DerReader reader;
  // Both fields are optional, but a sequence with neither constrains nothing and is rejected.
  if (!OpenSequence(value, &reader) || !reader.HasMore()) {
    return false;
  }
  *out = PolicyConstraintsInfo();
  DerSpan contents;
  if (!reader.ReadOptionalTag(ContextTagPrimitive(0), &contents,
                              &out->has_require_explicit_policy)) {
    return false;
  }
  // The context tag replaces the INTEGER tag, so |contents| already holds the number's bytes and
  // goes straight to the integer parser.
  if (out->has_require_explicit_policy &&
      !ParseDerUint8(contents, &out->require_explicit_policy)) {
    return false;
  }
  if (!reader.ReadOptionalTag(ContextTagPrimitive(1), &contents,
                              &out->has_inhibit_policy_mapping)) {
    return false;
  }
  if (out->has_inhibit_policy_mapping &&
      !ParseDerUint8(contents, &out->inhibit_policy_mapping)) {
    return false;
  }
  return !reader.HasMore();
}

bool ParseInhibitAnyPolicyValue(DerSpan value, uint8_t* out) {
  DerReader reader(value);
  DerSpan contents;
  // The order matters: |contents| is filled by the tag read and may be converted only after that
  // has succeeded.
  return reader.ReadTag(kDerInteger, &contents) && !reader.HasMore() &&
         ParseDerUint8(contents, out);
}

bool ParsePolicyMappingsValue(DerSpan value,
                              std::vector<PolicyMappingPair>* out) {
  out->clear();
  DerReader reader;
  if (!OpenSequence(value, &reader) || !reader.HasMore()) {
    return false;
  }
  while (reader.HasMore()) {
    DerReader mapping;
    PolicyMappingPair pair;
    // The issuer's policy comes first and the subject's second; both are bare OIDs, so swapping
    // these reads would still parse but reverse the mapping.
    if (!reader.ReadSequence(&mapping) ||
        !mapping.ReadTag(kDerOid, &pair.issuer_domain_policy) ||
        !mapping.ReadTag(kDerOid, &pair.subject_domain_policy) ||
        mapping.HasMore()) {
      return false;
    }
    out->push_back(pair);
  }
  return true;
}

bool ParseCertPoliciesValue(DerSpan value, bool fail_on_unknown_qualifiers,
                            std::vector<DerSpan>* policy_oids,
                            CertIssueList* issues) {
  CertIssueList scratch;
  // |issues| may be null; the local list then absorbs the errors, and the code below need not test
  // for it.
  CertIssueList* out = issues ? issues : &scratch;
  DerReader policies;
  if (!OpenSequence(value, &policies)) {
    return false;
  }
  if (!policies.HasMore()) {
    out->AddError(cert_issues::kPoliciesEmptySequence);
    return false;
  }
  policy_oids->clear();
  while (policies.HasMore()) {
    DerReader info;
    DerSpan oid;
    if (!policies.ReadSequence(&info) || !info.ReadTag(kDerOid, &oid)) {
      return false;
    }
    // Keeps the OIDs sorted, so one binary search finds both a duplicate and the place to insert.
    // With {A, C} stored, B lands before C and gives {A, B, C}; a second B meets its equal and
    // fails. The result is therefore in sorted order, not certificate order.
    auto position =
        std::lower_bound(policy_oids->begin(), policy_oids->end(), oid);
    if (position != policy_oids->end() && *position == oid) {
      out->AddError(cert_issues::kPoliciesDuplicateOid,
                    OneDerParam("oid", oid));
      return false;
    }
    policy_oids->insert(position, oid);
    if (!info.HasMore()) {
      continue;
    }
    // The any-policy OID is held to the standard qualifiers whatever the caller asked for.
    const bool restricted =
        fail_on_unknown_qualifiers || oid == DerSpan(kOidAnyPolicy);
    if (!ParsePolicyQualifiers(&info, restricted, out)) {
      // Added after any specific error from the helper, so the detail comes before this general
      // one.
      out->AddError(cert_issues::kFailedParsingPolicyQualifiers);
      return false;
    }
    if (info.HasMore()) {
      out->AddError(cert_issues::kPolicyInformationTrailingData);
      return false;
    }
  }
  return true;
}

}  // namespace net
