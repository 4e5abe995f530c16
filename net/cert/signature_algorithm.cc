#include "net/cert/signature_algorithm.h"

#include <openssl/bytestring.h>
#include <openssl/digest.h>
#include <openssl/err.h>
#include <openssl/nid.h>

#include "net/cert/cert_issue_ids.h"
#include "net/cert/der_tag.h"
#include "net/cert/signature_algorithm_oids.h"

namespace net {
namespace {

enum class ParamsRule { kAbsentOrNull, kAbsent, kPss };

struct KnownAlgorithm {
  DerSpan oid;
  SigKind kind;
  HashId digest;
  ParamsRule params;
};

constexpr KnownAlgorithm kKnownAlgorithms[] = {
    {DerSpan(kOidSha1WithRsa), SigKind::kRsaPkcs1, HashId::kSha1,
     ParamsRule::kAbsentOrNull},
    {DerSpan(kOidSha256WithRsa), SigKind::kRsaPkcs1, HashId::kSha256,
     ParamsRule::kAbsentOrNull},
    {DerSpan(kOidSha384WithRsa), SigKind::kRsaPkcs1, HashId::kSha384,
     ParamsRule::kAbsentOrNull},
    {DerSpan(kOidSha512WithRsa), SigKind::kRsaPkcs1, HashId::kSha512,
     ParamsRule::kAbsentOrNull},
    {DerSpan(kOidSha1WithRsaOiw), SigKind::kRsaPkcs1, HashId::kSha1,
     ParamsRule::kAbsentOrNull},
    {DerSpan(kOidMd2WithRsa), SigKind::kRsaPkcs1, HashId::kMd2,
     ParamsRule::kAbsentOrNull},
    {DerSpan(kOidMd4WithRsa), SigKind::kRsaPkcs1, HashId::kMd4,
     ParamsRule::kAbsentOrNull},
    {DerSpan(kOidMd5WithRsa), SigKind::kRsaPkcs1, HashId::kMd5,
     ParamsRule::kAbsentOrNull},
    {DerSpan(kOidEcdsaSha1), SigKind::kEcdsa, HashId::kSha1,
     ParamsRule::kAbsent},
    {DerSpan(kOidEcdsaSha256), SigKind::kEcdsa, HashId::kSha256,
     ParamsRule::kAbsent},
    {DerSpan(kOidEcdsaSha384), SigKind::kEcdsa, HashId::kSha384,
     ParamsRule::kAbsent},
    {DerSpan(kOidEcdsaSha512), SigKind::kEcdsa, HashId::kSha512,
     ParamsRule::kAbsent},
    {DerSpan(kOidDsaSha1), SigKind::kDsa, HashId::kSha1,
     ParamsRule::kAbsentOrNull},
    {DerSpan(kOidDsaSha256), SigKind::kDsa, HashId::kSha256,
     ParamsRule::kAbsentOrNull},
    {DerSpan(kOidRsaPss), SigKind::kRsaPss, HashId::kSha1, ParamsRule::kPss},
};

// RSASSA-PSS-params; every field has a default.
std::unique_ptr<SigAlgorithm> ParseRsaPss(DerSpan parameters) {
  DerReader outer(parameters);
  DerReader params;
  if (!outer.ReadSequence(&params) || outer.HasMore()) {
    return nullptr;
  }

  HashId digest = HashId::kSha1;
  DerSpan hash_algorithm;
  bool present = false;
  if (!params.ReadOptionalTag(ContextTagConstructed(0), &hash_algorithm,
                              &present) ||
      (present && !ParseHashAlgorithmId(hash_algorithm, &digest))) {
    return nullptr;
  }

  HashId mgf1_hash = HashId::kSha1;
  DerSpan mask_gen;
  if (!params.ReadOptionalTag(ContextTagConstructed(1), &mask_gen, &present)) {
    return nullptr;
  }
  if (present) {
    DerSpan oid;
    DerSpan mgf_params;
    if (!SplitAlgorithmIdentifier(mask_gen, &oid, &mgf_params) ||
        oid != DerSpan(kOidMgf1) ||
        !ParseHashAlgorithmId(mgf_params, &mgf1_hash)) {
      return nullptr;
    }
  }

  uint32_t salt_length = 20;
  uint32_t trailer_field = 1;
  if (!ReadOptionalContextUint32(&params, 2, &salt_length, &present) ||
      !ReadOptionalContextUint32(&params, 3, &trailer_field, &present) ||
      trailer_field != 1 || params.HasMore()) {
    return nullptr;
  }
  return SigAlgorithm::RsaPss(digest, mgf1_hash, salt_length);
}

}  // namespace

SigAlgorithm::SigAlgorithm(SigKind kind, HashId digest,
                           std::optional<PssParams> pss)
    : kind_(kind), digest_(digest), pss_(pss) {}

SigAlgorithm::~SigAlgorithm() = default;

std::unique_ptr<SigAlgorithm> SigAlgorithm::RsaPkcs1(HashId digest) {
  return std::unique_ptr<SigAlgorithm>(
      new SigAlgorithm(SigKind::kRsaPkcs1, digest, std::nullopt));
}

std::unique_ptr<SigAlgorithm> SigAlgorithm::Ecdsa(HashId digest) {
  return std::unique_ptr<SigAlgorithm>(
      new SigAlgorithm(SigKind::kEcdsa, digest, std::nullopt));
}

std::unique_ptr<SigAlgorithm> SigAlgorithm::Dsa(HashId digest) {
  return std::unique_ptr<SigAlgorithm>(
      new SigAlgorithm(SigKind::kDsa, digest, std::nullopt));
}

std::unique_ptr<SigAlgorithm> SigAlgorithm::RsaPss(HashId digest,
                                                   HashId mgf1_hash,
                                                   uint32_t salt_length) {
  return std::unique_ptr<SigAlgorithm>(new SigAlgorithm(
      SigKind::kRsaPss, digest, PssParams{mgf1_hash, salt_length}));
}

const PssParams* SigAlgorithm::PssParameters() const {
  return kind_ == SigKind::kRsaPss && pss_ ? &*pss_ : nullptr;
}

std::unique_ptr<SigAlgorithm> SigAlgorithm::FromDer(
    DerSpan algorithm_identifier, CertIssueList* issues) {
  DerSpan oid;
  DerSpan parameters;
  if (!SplitAlgorithmIdentifier(algorithm_identifier, &oid, &parameters)) {
    return nullptr;
  }
  for (const KnownAlgorithm& known : kKnownAlgorithms) {
    if (known.oid != oid) {
      continue;
    }
    switch (known.params) {
      case ParamsRule::kAbsentOrNull:
        if (!parameters.empty() && !IsDerNull(parameters)) {
          return nullptr;
        }
        break;
      case ParamsRule::kAbsent:
        if (!parameters.empty()) {
          return nullptr;
        }
        break;
      case ParamsRule::kPss:
        return ParseRsaPss(parameters);
    }
    return std::unique_ptr<SigAlgorithm>(
        new SigAlgorithm(known.kind, known.digest, std::nullopt));
  }
  if (issues) {
    issues->AddError(cert_issues::kUnknownSignatureAlgorithm,
                     TwoDerParams("oid", oid, "params", parameters));
  }
  return nullptr;
}

bool SplitAlgorithmIdentifier(DerSpan algorithm_identifier, DerSpan* oid,
                              DerSpan* parameters) {
  DerReader outer(algorithm_identifier);
  DerReader sequence;
  if (!outer.ReadSequence(&sequence) || outer.HasMore()) {
    return false;
  }
  DerSpan oid_contents;
  if (!sequence.ReadTag(kDerOid, &oid_contents)) {
    return false;
  }
  DerSpan params;
  if (sequence.HasMore() && !sequence.ReadRawTlv(&params)) {
    return false;
  }
  if (sequence.HasMore()) {
    return false;
  }
  *oid = oid_contents;
  *parameters = params;
  return true;
}

bool ParseHashAlgorithmId(DerSpan input, HashId* hash) {
  CBS cbs;
  CBS_init(&cbs, input.data(), input.size());
  const EVP_MD* md = EVP_parse_digest_algorithm(&cbs);
  if (!md) {
    ERR_clear_error();  // Leave no stale errors for later library callers.
    return false;
  }
  switch (EVP_MD_type(md)) {
    case NID_sha1:
      *hash = HashId::kSha1;
      return true;
    case NID_sha256:
      *hash = HashId::kSha256;
      return true;
    case NID_sha384:
      *hash = HashId::kSha384;
      return true;
    case NID_sha512:
      *hash = HashId::kSha512;
      return true;
    default:
      return false;
  }
}

bool IsDerNull(DerSpan input) {
  DerReader reader(input);
  DerSpan contents;
  return reader.ReadTag(kDerNull, &contents) && contents.empty() &&
         !reader.HasMore();
}

bool ReadOptionalContextUint32(DerReader* reader, uint8_t n, uint32_t* value,
                               bool* present) {
  DerSpan contents;
  bool found = false;
  if (!reader->ReadOptionalTag(ContextTagConstructed(n), &contents, &found)) {
    return false;
  }
  if (found) {
    DerReader inner(contents);
    uint64_t wide = 0;
    if (!inner.ReadUint64(&wide) || inner.HasMore() || wide > 0xFFFFFFFF) {
      return false;
    }
    *value = static_cast<uint32_t>(wide);
  }
  *present = found;
  return true;
}

bool SigAlgorithmsEquivalent(DerSpan a, DerSpan b) {
  if (a == b) {
    return true;
  }
  const std::unique_ptr<SigAlgorithm> first = SigAlgorithm::FromDer(a, nullptr);
  const std::unique_ptr<SigAlgorithm> second =
      SigAlgorithm::FromDer(b, nullptr);
  if (!first || !second || first->kind() != second->kind() ||
      first->digest() != second->digest()) {
    return false;
  }
  if (first->kind() != SigKind::kRsaPss) {
    return true;
  }
  const PssParams* first_pss = first->PssParameters();
  const PssParams* second_pss = second->PssParameters();
  return first_pss && second_pss &&
         first_pss->salt_length == second_pss->salt_length &&
         first_pss->mgf1_hash == second_pss->mgf1_hash;
}

const EVP_MD* HashIdToDigest(HashId hash) {
  switch (hash) {
    case HashId::kSha1:
      return EVP_sha1();
    case HashId::kSha256:
      return EVP_sha256();
    case HashId::kSha384:
      return EVP_sha384();
    case HashId::kSha512:
      return EVP_sha512();
    case HashId::kMd2:
    case HashId::kMd4:
    case HashId::kMd5:
      return nullptr;
  }
  return nullptr;
}

}  // namespace net
