/*
 * Searches for a path from a device certificate to a built-in root and turns the outcome into one
 * error code. The certificate-object entry point converts its input to DER and adds the current
 * time; the DER entry point parses, builds the path, reads the policy, then checks the leaf and
 * the revocation list. The parsed roots, the path policy and the encoded audio-only identifier sit
 * in one process-wide object, used under its lock. The first failed check decides the result, so
 * the order of the checks is visible to callers.
 */
#include "certificate/device_cert_verifier.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/logging.h"
#include "certificate/device_roots.h"
#include "net/cert/anchor_store.h"
#include "net/cert/basic_chain_policy.h"
#include "net/cert/cert_buffer.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/cert_oids.h"
#include "net/cert/chain_builder.h"
#include "net/cert/decoded_cert.h"
#include "net/cert/der_time.h"
#include "net/cert/distinguished_name.h"
#include "net/cert/name_attribute_oids.h"
#include "net/cert/pem_block_reader.h"
#include "net/cert/static_issuer_pool.h"
#include "net/cert/x509_certificate.h"

namespace ondrel {

namespace {

constexpr uint64_t kMinRsaModulusBits = 2048;
// Device chains are two or three certificates long; the bound only keeps
// crafted input from making the search expensive.
constexpr uint32_t kMaxPathBuildingIterations = 1000;

// DER contents of a dotted object identifier; empty when malformed.
std::string EncodeOid(std::string_view dotted) {
  std::vector<uint64_t> arcs;
  while (!dotted.empty()) {
    size_t dot = dotted.find('.');
    std::string_view part = dotted.substr(0, dot);
    // Eighteen digits stay below 2^64, so strtoull() cannot overflow. Empty parts, as in "1..2",
    // and signs or spaces are refused here too.
    if (part.empty() || part.size() > 18 ||
        part.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::string();
    }
    arcs.push_back(std::strtoull(std::string(part).c_str(), nullptr, 10));
    dotted = dot == std::string_view::npos ? std::string_view()
                                           : dotted.substr(dot + 1);
    // A trailing dot, as in "1.2.", would otherwise end the loop as if the text were complete.
    if (dot != std::string_view::npos && dotted.empty()) return std::string();
  }
  // The first two arcs share one number, so the second must stay below 40 under roots 0 and 1:
  // 1.40 would give 80, the same as 2.0.
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39)) {
    return std::string();
  }
  std::string der;
  auto append_arc = [&der](uint64_t arc) {
    // Base 128, collected lowest group first and written highest first, with the top bit set on
    // all but the last byte. 99999 splits into 6, 13 and 31 and becomes 86 8D 1F in hex. Ten
    // groups hold any 64-bit value.
    uint8_t groups[10];
    int count = 0;
    // Runs at least once, so an arc of 0 still yields a byte.
    do {
      groups[count++] = arc & 0x7f;
      arc >>= 7;
    } while (arc != 0);
    while (count > 1) der.push_back(static_cast<char>(groups[--count] | 0x80));
    der.push_back(static_cast<char>(groups[0]));
  };
  // "1.3" becomes 43, the single byte 2B.
  append_arc(arcs[0] * 40 + arcs[1]);
  for (size_t i = 2; i < arcs.size(); ++i) append_arc(arcs[i]);
  return der;
}

struct DeviceTrust {
  std::mutex lock;
  net::AnchorStore store;
  net::BasicChainPolicy policy{kMinRsaModulusBits,
                               net::DigestPolicy::kAllowSha1};
  std::vector<std::string> root_der;  // Backs the anchors' bytes.
  std::string audio_only_oid;
};

// Built on first use and kept for the life of the process. The roots are
// build-time data: one that does not parse is a fatal error.
DeviceTrust& GetDeviceTrust() {
  // Initialisation of a local static runs once even when threads arrive together. The object is
  // never deleted, so it stays usable during process exit.
  static DeviceTrust* const trust = [] {
    auto* t = new DeviceTrust;
    net::PemBlockReader reader;
    reader.Init(kDeviceRootsPem, {"CERTIFICATE"});
    while (reader.Next()) t->root_der.push_back(reader.data());
    CHECK(!t->root_der.empty()) << "No built-in device root";
    // Starts only after root_der is complete: the anchors point into these strings, and growing
    // the vector could move them.
    for (const std::string& der : t->root_der) {
      base::scoped_refptr<net::DecodedCert> root =
          net::DecodedCert::CreateFromStaticBytes(
              reinterpret_cast<const uint8_t*>(der.data()), der.size(),
              net::CertParseOptions(), nullptr);
      CHECK(root) << "Built-in device root does not parse";
      t->store.AddAnchor(std::move(root));
    }
    // Encoded once, as contents without tag and length, the form in which certificate policies are
    // compared below.
    t->audio_only_oid = EncodeOid(kAudioOnlyPolicyOid);
    CHECK(!t->audio_only_oid.empty()) << "Malformed audio-only policy OID";
    return t;
  }();
  return *trust;
}

bool ListsPolicy(const net::DecodedCert& cert, std::string_view oid) {
  // A certificate without the policies extension lists nothing. Only the exact identifier matches;
  // anyPolicy does not stand for it.
  if (!cert.has_policy_oids()) return false;
  for (const net::DerSpan& policy : cert.policy_oids()) {
    if (policy == net::DerSpan(oid)) return true;
  }
  return false;
}

// The first commonName of the subject decides.
bool HasReadableCommonName(const net::DecodedCert& cert) {
  net::RdnSequence rdns;
  if (!net::ParseNameTlv(cert.tbs().subject_der, &rdns)) return false;
  for (const net::Rdn& rdn : rdns) {
    for (const net::RdnAttribute& attribute : rdn) {
      if (attribute.type == net::DerSpan(net::kOidCommonName)) {
        std::string text;
        // The text is thrown away; what counts is whether it converts. A later commonName is not
        // tried when this one fails.
        return attribute.ToText(&text);
      }
    }
  }
  return false;
}

}  // namespace

QuilloCertError VerifyDeviceCertificate(const net::X509Certificate* cert,
                                        const RevocationList* revocation_list,
                                        int revocation_policy,
                                        int* device_cert_policy) {
  // A null |cert| becomes an empty list here, which the chain function reports as missing.
  return VerifyDeviceCertificateChain(CertificateChainToDer(cert),
                                      base::Time::Now(), device_cert_policy,
                                      revocation_list, revocation_policy);
}

QuilloCertError VerifyDeviceCertificateChain(
    const std::vector<std::string>& certs_der, base::Time time,
    int* device_cert_policy, const RevocationList* revocation_list,
    int revocation_policy) {
  DeviceTrust& trust = GetDeviceTrust();
  // Held until return, so it also covers CheckRevocation(). A revocation list must not start
  // another verification from there, as the mutex is not recursive.
  std::lock_guard<std::mutex> hold(trust.lock);

  // Comes before the revocation requirement: an empty list with a required but absent revocation
  // list gives ERR_CERTS_MISSING.
  if (certs_der.empty()) return QuilloCertError::ERR_CERTS_MISSING;
  if (!revocation_list && revocation_policy == kRevocationRequired) {
    return QuilloCertError::ERR_CRL_INVALID;
  }

  base::scoped_refptr<net::DecodedCert> target;
  net::StaticIssuerPool intermediates;
  // The first certificate is the target; the others are only candidate issuers that the path may
  // or may not use. One that does not parse still fails the whole call.
  for (const std::string& der : certs_der) {
    net::CertBufferRef buffer = net::MakeCertBuffer(
        reinterpret_cast<const uint8_t*>(der.data()), der.size());
    if (!buffer) return QuilloCertError::ERR_CERTS_PARSE;
    base::scoped_refptr<net::DecodedCert> cert = net::DecodedCert::Create(
        std::move(buffer), net::CertParseOptions(), nullptr);
    if (!cert) return QuilloCertError::ERR_CERTS_PARSE;
    if (!target) {
      target = std::move(cert);
    } else {
      intermediates.AddCert(std::move(cert));
    }
  }

  net::DerTime der_time;
  if (!net::CalendarToDerTime(time, &der_time)) {
    return QuilloCertError::ERR_UNEXPECTED;
  }

  // Any policy is acceptable and none is required, so chains without policies pass. The audio-only
  // policy is looked up separately once a path is found.
  net::PolicySet any_policy = {net::DerSpan(net::kOidAnyPolicy)};
  net::ChainBuilder builder(target, &trust.store, &trust.policy, der_time,
                            net::RequiredPurpose::kClientAuth,
                            net::InitialExplicitPolicy::kFalse, any_policy,
                            net::InitialPolicyMappingInhibit::kFalse,
                            net::InitialAnyPolicyInhibit::kFalse);
  builder.AddIssuerSource(&intermediates);
  builder.SetIterationLimit(kMaxPathBuildingIterations);
  net::BuildOutcome outcome = builder.Run();

  if (!outcome.HasValidPath()) {
    const net::ChainCandidate* best = outcome.BestPathPossiblyInvalid();
    if (!best) return QuilloCertError::ERR_CERTS_VERIFY_GENERIC;
    // A date problem takes precedence over other issues of the best candidate: a chain that is
    // both expired and otherwise faulty is reported as ERR_CERTS_DATE_INVALID.
    if (best->issues.ContainsIssue(net::cert_issues::kValidityFailedNotAfter) ||
        best->issues.ContainsIssue(
            net::cert_issues::kValidityFailedNotBefore)) {
      return QuilloCertError::ERR_CERTS_DATE_INVALID;
    }
    return QuilloCertError::ERR_CERTS_VERIFY_GENERIC;
  }

  const net::ChainCandidate* path = outcome.BestValidPath();
  int policy = kDeviceCertPolicyNone;
  // Looks at the path found, not at the supplied list, so an unused extra certificate has no say.
  // One match anywhere on the path, root included, makes it audio-only.
  for (const auto& cert : path->certs) {
    if (ListsPolicy(*cert, trust.audio_only_oid)) {
      policy = kDeviceCertPolicyAudioOnly;
    }
  }
  // Written before the leaf and revocation checks, so a policy can accompany
  // ERR_CERTS_RESTRICTIONS or ERR_CERTS_REVOKED. Callers must look at the result first.
  if (device_cert_policy) *device_cert_policy = policy;

  // A leaf without the key usage extension is refused just like one that lacks the bit.
  if (!target->has_key_usage() ||
      !target->key_usage().AssertsBit(net::kKeyUsageDigitalSignature)) {
    return QuilloCertError::ERR_CERTS_RESTRICTIONS;
  }
  if (!HasReadableCommonName(*target)) {
    return QuilloCertError::ERR_CERTS_RESTRICTIONS;
  }
  // Without a list this is skipped; that happens only when the policy does not require one, since
  // the other case returned early.
  if (revocation_list && !revocation_list->CheckRevocation(path->certs, time)) {
    return QuilloCertError::ERR_CERTS_REVOKED;
  }
  return QuilloCertError::OK;
}

}  // namespace ondrel
