/*
 * Turns the DER bytes of one certificate into a DecodedCert whose fields are parsed up front, or
 * into null if a step fails. Both factories lead to CreateInternal(), which stores the bytes and
 * runs Parse(); that splits the certificate, reads its parts, normalizes the names and then hands
 * over to ParseExtensions(). The order matters, because each step works on spans found by an
 * earlier one. Parsing checks form only: no signature is verified and no validity date is compared
 * with the clock.
 */
#include "net/cert/decoded_cert.h"

#include <utility>

#include "net/cert/cert_issue_ids.h"
#include "net/cert/cert_oids.h"
#include "net/cert/name_normalization.h"

namespace net {
namespace {

// Returns false so that a caller can record an error and leave in one statement. Helpers that take
// the list may have added a more detailed issue first, so this one names the step that failed.
bool Fail(CertIssueList* issues, CertIssueId id) {
  issues->AddError(id);
  return false;
}

}  // namespace

DecodedCert::DecodedCert() = default;
DecodedCert::~DecodedCert() = default;

base::scoped_refptr<DecodedCert> DecodedCert::Create(
    CertBufferRef buffer, const CertParseOptions& options,
    CertIssueList* issues) {
  // A null buffer gives null without adding an issue.
  if (!buffer) {
    return nullptr;
  }
  // Read before the call below, not inside it: the order in which arguments are evaluated is
  // unspecified, so the buffer might already have been moved from.
  const DerSpan bytes = CertBufferBytes(buffer.get());
  return CreateInternal(std::move(buffer), bytes, options, issues);
}

// No buffer is kept and the bytes are not copied here, so the caller must keep them alive and
// unchanged as long as the certificate exists.
base::scoped_refptr<DecodedCert> DecodedCert::CreateFromStaticBytes(
    const uint8_t* bytes, size_t length, const CertParseOptions& options,
    CertIssueList* issues) {
  return CreateInternal(nullptr, DerSpan(bytes, length), options, issues);
}

base::scoped_refptr<DecodedCert> DecodedCert::CreateInternal(
    CertBufferRef buffer, DerSpan bytes, const CertParseOptions& options,
    CertIssueList* issues) {
  // Stands in when the caller passes no list, so the parsing code can add issues without a null
  // check.
  CertIssueList scratch;
  base::scoped_refptr<DecodedCert> cert(new DecodedCert());
  // The certificate takes over the buffer reference, which keeps the bytes behind its spans alive.
  // If parsing fails, the half-filled object is released here and callers never see it.
  cert->buffer_ = std::move(buffer);
  cert->cert_der_ = bytes;
  if (!cert->Parse(options, issues ? issues : &scratch)) {
    return nullptr;
  }
  return cert;
}

bool DecodedCert::Parse(const CertParseOptions& options,
                        CertIssueList* issues) {
  if (!SplitCertificate(cert_der_, &tbs_der_, &signature_algorithm_der_,
                        &signature_value_, issues)) {
    return Fail(issues, cert_issues::kFailedParsingCertificate);
  }
  if (!ParseTbs(tbs_der_, options, &tbs_, issues)) {
    return Fail(issues, cert_issues::kFailedParsingTbsCertificate);
  }
  signature_algorithm_ =
      SigAlgorithm::FromDer(signature_algorithm_der_, issues);
  if (!signature_algorithm_) {
    return Fail(issues, cert_issues::kFailedParsingSignatureAlgorithm);
  }
  // The name's outer SEQUENCE header is removed because normalization works on the contents. The
  // span is also needed at the end, where an empty subject changes the rule for subjectAltName.
  DerSpan subject_value;
  if (!SequenceContents(tbs_.subject_der, &subject_value)) {
    return Fail(issues, cert_issues::kFailedReadingIssuerOrSubject);
  }
  if (!NormalizeNameValue(subject_value, &normalized_subject_, issues)) {
    return Fail(issues, cert_issues::kFailedNormalizingSubject);
  }
  DerSpan issuer_value;
  if (!SequenceContents(tbs_.issuer_der, &issuer_value)) {
    return Fail(issues, cert_issues::kFailedReadingIssuerOrSubject);
  }
  if (!NormalizeNameValue(issuer_value, &normalized_issuer_, issues)) {
    return Fail(issues, cert_issues::kFailedNormalizingIssuer);
  }
  // A certificate without extensions is still valid input. The extension fields then keep their
  // initial values.
  if (!tbs_.has_extensions) {
    return true;
  }
  if (!ParseExtensionList(tbs_.extensions_der, &extensions_)) {
    return Fail(issues, cert_issues::kFailedParsingExtensions);
  }
  return ParseExtensions(subject_value, issues);
}

// Decodes the extensions this class knows. An absent one is fine and leaves its fields alone, but
// one that is present and malformed rejects the whole certificate. Others are not judged here and
// stay in |extensions_|, where FindExtension() can find them. The has_ flags are set before the
// value is parsed, which does no harm since a failure discards the object.
bool DecodedCert::ParseExtensions(DerSpan subject_value,
                                  CertIssueList* issues) {
  // Shared by most lookups below, so its value must be used before the next call to
  // FindExtension() overwrites it.
  ExtensionEntry entry;
  if (FindExtension(DerSpan(kOidBasicConstraints), &entry)) {
    has_basic_constraints_ = true;
    if (!ParseBasicConstraintsValue(entry.value, &basic_constraints_)) {
      return Fail(issues, cert_issues::kFailedParsingBasicConstraints);
    }
  }
  if (FindExtension(DerSpan(kOidKeyUsage), &entry)) {
    has_key_usage_ = true;
    if (!ParseKeyUsageValue(entry.value, &key_usage_)) {
      return Fail(issues, cert_issues::kFailedParsingKeyUsage);
    }
  }
  if (FindExtension(DerSpan(kOidExtKeyUsage), &entry)) {
    has_extended_key_usage_ = true;
    if (!ParseExtKeyUsageValue(entry.value, &extended_key_usage_)) {
      return Fail(issues, cert_issues::kFailedParsingExtendedKeyUsage);
    }
  }
  // Written to a member and not to the shared entry, so the raw extension stays available beside
  // the parsed names.
  if (FindExtension(DerSpan(kOidSubjectAltName),
                    &subject_alt_names_extension_)) {
    subject_alt_names_ =
        GeneralNameSet::FromTlv(subject_alt_names_extension_.value, issues);
    if (!subject_alt_names_) {
      return Fail(issues, cert_issues::kFailedParsingSubjectAltName);
    }
    // RFC 5280 4.2.1.6: with an empty subject the names live only here, so
    // the extension must be critical.
    if (subject_value.empty() && !subject_alt_names_extension_.critical) {
      return Fail(issues, cert_issues::kSubjectAltNameNotCritical);
    }
  }
  if (FindExtension(DerSpan(kOidNameConstraints), &entry)) {
    name_constraints_ =
        NameConstraintSet::Create(entry.value, entry.critical, issues);
    if (!name_constraints_) {
      return Fail(issues, cert_issues::kFailedParsingNameConstraints);
    }
  }
  if (FindExtension(DerSpan(kOidAuthorityInfoAccess),
                    &authority_info_access_extension_)) {
    has_authority_info_access_ = true;
    if (!ParseAiaValue(authority_info_access_extension_.value,
                       &ca_issuers_uris_, &ocsp_uris_)) {
      return Fail(issues, cert_issues::kFailedParsingAia);
    }
  }
  if (FindExtension(DerSpan(kOidCertificatePolicies), &entry)) {
    has_policy_oids_ = true;
    if (!ParseCertPoliciesValue(entry.value, false, &policy_oids_, issues)) {
      return Fail(issues, cert_issues::kFailedParsingPolicies);
    }
  }
  if (FindExtension(DerSpan(kOidPolicyConstraints), &entry)) {
    has_policy_constraints_ = true;
    if (!ParsePolicyConstraintsValue(entry.value, &policy_constraints_)) {
      return Fail(issues, cert_issues::kFailedParsingPolicyConstraints);
    }
  }
  if (FindExtension(DerSpan(kOidPolicyMappings), &entry)) {
    has_policy_mappings_ = true;
    if (!ParsePolicyMappingsValue(entry.value, &policy_mappings_)) {
      return Fail(issues, cert_issues::kFailedParsingPolicyMappings);
    }
  }
  if (FindExtension(DerSpan(kOidInhibitAnyPolicy), &entry)) {
    has_inhibit_any_policy_ = true;
    if (!ParseInhibitAnyPolicyValue(entry.value, &inhibit_any_policy_)) {
      return Fail(issues, cert_issues::kFailedParsingInhibitAnyPolicy);
    }
  }
  if (FindExtension(DerSpan(kOidSubjectKeyIdentifier), &entry)) {
    // Parsed into a local first, so the member is set only from a value that parsed. The authority
    // key identifier below works the same way.
    DerSpan identifier;
    if (!ParseSkiValue(entry.value, &identifier)) {
      return Fail(issues, cert_issues::kFailedParsingSubjectKeyIdentifier);
    }
    subject_key_identifier_ = identifier;
  }
  if (FindExtension(DerSpan(kOidAuthorityKeyIdentifier), &entry)) {
    AkiInfo aki;
    if (!ParseAkiValue(entry.value, &aki)) {
      return Fail(issues, cert_issues::kFailedParsingAuthorityKeyIdentifier);
    }
    authority_key_identifier_ = aki;
  }
  return true;
}

// Read |out| only when this returns true. If the certificate has extensions but not this one,
// |out| is reset to an empty entry; if it has none at all, |out| is left as it was.
bool DecodedCert::FindExtension(DerSpan oid, ExtensionEntry* out) const {
  if (!tbs_.has_extensions) {
    return false;
  }
  auto it = extensions_.find(oid);
  if (it == extensions_.end()) {
    *out = ExtensionEntry();
    return false;
  }
  *out = it->second;
  return true;
}

// Compares normalized names, so encodings that differ but normalize alike count as equal. It says
// nothing about the key: a CA certificate issued under its own name but signed with its previous
// key is self-issued without being self-signed.
bool DecodedCert::IsSelfIssued() const {
  return normalized_subject_ == normalized_issuer_;
}

}  // namespace net
