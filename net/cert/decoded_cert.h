// A parsed, immutable X.509 certificate with the extension values that path
// verification uses. Shared by a thread-safe reference count.

#ifndef NET_CERT_DECODED_CERT_H_
#define NET_CERT_DECODED_CERT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "net/cert/cert_buffer.h"
#include "net/cert/cert_extensions.h"
#include "net/cert/cert_fields.h"
#include "net/cert/cert_issue_list.h"
#include "net/cert/general_names.h"
#include "net/cert/name_constraints.h"
#include "net/cert/signature_algorithm.h"

namespace net {

// Decodes a certificate once and then serves its fields, names and extension values through const
// accessors. Objects come from the static factories, since the constructor and destructor are
// private, and they end when the last reference is released. Spans and string views handed out
// point at bytes held elsewhere: buffer_ keeps those bytes alive when there is one, otherwise the
// caller of the static-bytes factory must. An optional extension shows up as a flag, a non-null
// pointer or a filled optional, to be tested before its value is used.
class DecodedCert : public base::RefCountedThreadSafe<DecodedCert> {
 public:
  DecodedCert(const DecodedCert&) = delete;
  DecodedCert& operator=(const DecodedCert&) = delete;

  // Keeps a reference to |buffer|. |issues| may be null.
  static base::scoped_refptr<DecodedCert> Create(
      CertBufferRef buffer, const CertParseOptions& options,
      CertIssueList* issues);
  // The bytes must outlive the object.
  static base::scoped_refptr<DecodedCert> CreateFromStaticBytes(
      const uint8_t* bytes, size_t length, const CertParseOptions& options,
      CertIssueList* issues);

  // False without extensions (|out| untouched); false with |out| reset when
  // |oid| is absent.
  bool FindExtension(DerSpan oid, ExtensionEntry* out) const;
  bool IsSelfIssued() const;

  // Null for an object made from static bytes, which has no buffer to hold.
  CRYPTO_BUFFER* buffer() const { return buffer_.get(); }
  DerSpan cert_der() const { return cert_der_; }
  DerSpan tbs_der() const { return tbs_der_; }
  DerSpan signature_algorithm_der() const { return signature_algorithm_der_; }
  const DerBitString& signature_value() const { return signature_value_; }
  const TbsFields& tbs() const { return tbs_; }
  // Dereferences the pointer unchecked. An outer algorithm that does not parse makes creation
  // fail, so a finished object has one.
  const SigAlgorithm& signature_algorithm() const {
    return *signature_algorithm_;
  }
  const std::string& normalized_subject() const { return normalized_subject_; }
  const std::string& normalized_issuer() const { return normalized_issuer_; }

  bool has_basic_constraints() const { return has_basic_constraints_; }
  // Meaningful when has_basic_constraints() is true; without the extension this is a default
  // value, not a parsed one.
  const BasicConstraintsInfo& basic_constraints() const {
    return basic_constraints_;
  }
  bool has_key_usage() const { return has_key_usage_; }
  const DerBitString& key_usage() const { return key_usage_; }
  bool has_extended_key_usage() const { return has_extended_key_usage_; }
  // Keeps certificate order and repeats: client, server, client gives three entries.
  const std::vector<DerSpan>& extended_key_usage() const {
    return extended_key_usage_;
  }
  const ExtensionEntry& subject_alt_names_extension() const {
    return subject_alt_names_extension_;
  }
  // Null without the extension.
  const GeneralNameSet* subject_alt_names() const {
    return subject_alt_names_.get();
  }
  const NameConstraintSet* name_constraints() const {
    return name_constraints_.get();
  }
  bool has_authority_info_access() const { return has_authority_info_access_; }
  const ExtensionEntry& authority_info_access_extension() const {
    return authority_info_access_extension_;
  }
  // Views without ownership, so copy a URI that has to outlive this object.
  const std::vector<std::string_view>& ca_issuers_uris() const {
    return ca_issuers_uris_;
  }
  const std::vector<std::string_view>& ocsp_uris() const { return ocsp_uris_; }
  bool has_policy_oids() const { return has_policy_oids_; }
  // Not in certificate order: the unit test encodes kPolicyB before kPolicyA and reads kPolicyA
  // first. A repeated OID fails the parse, so the entries are distinct.
  const std::vector<DerSpan>& policy_oids() const { return policy_oids_; }
  bool has_policy_constraints() const { return has_policy_constraints_; }
  const PolicyConstraintsInfo& policy_constraints() const {
    return policy_constraints_;
  }
  bool has_policy_mappings() const { return has_policy_mappings_; }
  const std::vector<PolicyMappingPair>& policy_mappings() const {
    return policy_mappings_;
  }
  bool has_inhibit_any_policy() const { return has_inhibit_any_policy_; }
  // Zero is also the default, so has_inhibit_any_policy() is what tells a zero in the extension
  // from no extension.
  uint8_t inhibit_any_policy() const { return inhibit_any_policy_; }
  const std::optional<AkiInfo>& authority_key_identifier() const {
    return authority_key_identifier_;
  }
  const std::optional<DerSpan>& subject_key_identifier() const {
    return subject_key_identifier_;
  }
  // Includes extensions this class does not interpret. A repeated OID fails the parse, so a key
  // stands for one extension.
  const ExtensionMap& extensions() const { return extensions_; }

 private:
  // The base class deletes the object on the last release and needs access to the private
  // destructor.
  friend class base::RefCountedThreadSafe<DecodedCert>;

  DecodedCert();
  ~DecodedCert();

  static base::scoped_refptr<DecodedCert> CreateInternal(
      CertBufferRef buffer, DerSpan bytes, const CertParseOptions& options,
      CertIssueList* issues);
  // Fills every field from cert_der_; records the failing step's issue.
  bool Parse(const CertParseOptions& options, CertIssueList* issues);
  // |subject_value| is needed because an empty subject is accepted with a critical subjectAltName
  // but not with a non-critical one.
  bool ParseExtensions(DerSpan subject_value, CertIssueList* issues);

  CertBufferRef buffer_;
  DerSpan cert_der_;
  DerSpan tbs_der_;
  DerSpan signature_algorithm_der_;
  DerBitString signature_value_;
  TbsFields tbs_;
  std::unique_ptr<SigAlgorithm> signature_algorithm_;
  std::string normalized_subject_;
  std::string normalized_issuer_;
  bool has_basic_constraints_ = false;
  BasicConstraintsInfo basic_constraints_;
  bool has_key_usage_ = false;
  DerBitString key_usage_;
  bool has_extended_key_usage_ = false;
  std::vector<DerSpan> extended_key_usage_;
  ExtensionEntry subject_alt_names_extension_;
  std::unique_ptr<GeneralNameSet> subject_alt_names_;
  std::unique_ptr<NameConstraintSet> name_constraints_;
  bool has_authority_info_access_ = false;
  ExtensionEntry authority_info_access_extension_;
  std::vector<std::string_view> ca_issuers_uris_;
  std::vector<std::string_view> ocsp_uris_;
  bool has_policy_oids_ = false;
  std::vector<DerSpan> policy_oids_;
  bool has_policy_constraints_ = false;
  PolicyConstraintsInfo policy_constraints_;
  bool has_policy_mappings_ = false;
  std::vector<PolicyMappingPair> policy_mappings_;
  bool has_inhibit_any_policy_ = false;
  uint8_t inhibit_any_policy_ = 0;
  std::optional<AkiInfo> authority_key_identifier_;
  std::optional<DerSpan> subject_key_identifier_;
  ExtensionMap extensions_;
};

}  // namespace net

#endif  // NET_CERT_DECODED_CERT_H_
