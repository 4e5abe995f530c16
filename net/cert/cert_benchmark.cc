// Names: parse and normalize 10,000 Names. Signatures: verify 1,000 RSA-2048
// and 1,000 P-256 signatures through the certificate code and, beside them,
// the same verifications made directly with the crypto library, so the
// overhead of the certificate code can be read off (goal: under 10%).

#include <openssl/bytestring.h>
#include <openssl/evp.h>
#include <openssl/nid.h>

#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "net/cert/distinguished_name.h"
#include "net/cert/name_attribute_oids.h"
#include "net/cert/name_normalization.h"
#include "net/cert/signature_algorithm.h"
#include "net/cert/test/cert_builder.h"
#include "net/cert/test/der_builder.h"
#include "net/cert/verify_signed_data.h"
#include "testing/benchmark_compare.h"

namespace net {
namespace {

constexpr int kNameCount = 10000;
constexpr int kSignatureCount = 1000;

// Built on the first call and kept until the process ends. The benchmark calls it before its
// timing loop, so building the names is not measured.
const std::vector<std::string>& Names() {
  static const std::vector<std::string>* names = [] {
    auto* result = new std::vector<std::string>;
    for (int i = 0; i < kNameCount; ++i) {
      const std::string n = std::to_string(i);
      // Four RDNs with five attributes give normalization varied work: leading and repeated
      // spaces, mixed case, three string types and one RDN with two attributes. The number keeps
      // the names distinct.
      result->push_back(
          test::Name({{{DerSpan(kOidCountryName), kDerPrintableString, "US"}},
                      {{DerSpan(kOidOrganizationName), kDerUtf8String,
                        "  Example   Organisation " + n}},
                      {{DerSpan(kOidOrganizationalUnitName),
                        kDerPrintableString, "Unit " + n},
                       {DerSpan(kOidLocalityName), kDerIa5String, "Some City"}},
                      {{DerSpan(kOidCommonName), kDerUtf8String,
                        "Device Certificate " + n}}}));
    }
    return result;
  }();
  return *names;
}

// The ratio of 1.1 expresses the 10% goal: if the direct run takes 100 ms, the other may take 110
// ms. The benchmarks are named by strings, so renaming a function below means changing them here
// too.
BENCHMARK_COMPARE("verify 1,000 RSA-2048 signatures through the cert code",
                  "BM_VerifyRsa2048CertCode", "BM_VerifyRsa2048Direct", 1.1);
BENCHMARK_COMPARE("verify 1,000 P-256 signatures through the cert code",
                  "BM_VerifyP256CertCode", "BM_VerifyP256Direct", 1.1);

void BM_ParseAndNormalizeNames(benchmark::State& state) {
  const std::vector<std::string>& names = Names();
  for (auto _ : state) {
    for (const std::string& name : names) {
      // Declared inside the loop so that a name starts with empty outputs and pays for its own
      // allocations.
      RdnSequence rdns;
      std::string normalized;
      DerReader reader{DerSpan(name)};
      DerSpan value;
      // The parser takes the whole element but the normalizer only its contents, so ReadTag strips
      // the SEQUENCE header in between. The order matters, as |value| is not set before that step.
      bool ok = ParseNameTlv(DerSpan(name), &rdns) &&
                reader.ReadTag(kDerSequence, &value) &&
                NormalizeNameValue(value, &normalized, nullptr);
      // Keeps the compiler from dropping work whose results are otherwise unused.
      benchmark::DoNotOptimize(ok);
      benchmark::DoNotOptimize(normalized);
    }
  }
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_ParseAndNormalizeNames)->Unit(benchmark::kMillisecond);

// The two vectors run in parallel: signatures[i] covers messages[i] under the key encoded in
// |spki|.
struct SignedSet {
  std::string spki;
  test::SignatureScheme scheme;
  std::vector<std::string> messages;
  std::vector<std::string> signatures;
};

// Takes ownership of the key and frees it on return; only the encoded public key remains, which is
// what both verification paths start from.
SignedSet MakeSignedSet(bssl::UniquePtr<EVP_PKEY> key,
                        const test::SignatureScheme& scheme) {
  SignedSet set;
  set.spki = test::SpkiOf(key.get());
  set.scheme = scheme;
  for (int i = 0; i < kSignatureCount; ++i) {
    set.messages.push_back("message number " + std::to_string(i));
    set.signatures.push_back(
        test::SignData(key.get(), scheme, set.messages.back()));
  }
  return set;
}

// The key and signatures are made on the first call, while the argument for the verification
// helper is evaluated and so before timing starts. Both RSA benchmarks use this one set, so their
// ratio compares identical input.
const SignedSet& RsaSet() {
  static const SignedSet* set = new SignedSet(MakeSignedSet(
      test::GenerateRsaKey(2048), {SigKind::kRsaPkcs1, HashId::kSha256}));
  return *set;
}

const SignedSet& P256Set() {
  static const SignedSet* set =
      new SignedSet(MakeSignedSet(test::GenerateEcKey(NID_X9_62_prime256v1),
                                  {SigKind::kEcdsa, HashId::kSha256}));
  return *set;
}

// Through the certificate code: the SubjectPublicKeyInfo is parsed for
// each signature, as chain verification does.
void VerifyThroughCertCode(benchmark::State& state, const SignedSet& set) {
  // Chosen once, outside the timed loop. A scheme that is not ECDSA is taken to be RSA PKCS#1,
  // which holds for the two sets in use.
  const std::unique_ptr<SigAlgorithm> algorithm =
      set.scheme.kind == SigKind::kEcdsa
          ? SigAlgorithm::Ecdsa(set.scheme.digest)
          : SigAlgorithm::RsaPkcs1(set.scheme.digest);
  for (auto _ : state) {
    for (size_t i = 0; i < set.messages.size(); ++i) {
      DerBitString signature;
      signature.bytes = DerSpan(set.signatures[i]);
      bool ok = VerifySignedDataWithSpki(*algorithm, DerSpan(set.messages[i]),
                                         signature, DerSpan(set.spki));
      if (!ok) {
        // Marks the run as failed, so that a quick rejection is not reported as a fast
        // verification.
        state.SkipWithError("signature did not verify");
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * set.messages.size());
}

// The same work made directly with the crypto library.
void VerifyDirectly(benchmark::State& state, const SignedSet& set) {
  const EVP_MD* digest = HashIdToDigest(set.scheme.digest);
  for (auto _ : state) {
    for (size_t i = 0; i < set.messages.size(); ++i) {
      // The key is parsed again for each signature to match the other path. Moving this out of the
      // loop would make the certificate code's overhead look larger than it is.
      CBS cbs;
      CBS_init(&cbs, reinterpret_cast<const uint8_t*>(set.spki.data()),
               set.spki.size());
      bssl::UniquePtr<EVP_PKEY> key(EVP_parse_public_key(&cbs));
      bssl::ScopedEVP_MD_CTX context;
      const auto* message =
          reinterpret_cast<const uint8_t*>(set.messages[i].data());
      const auto* signature =
          reinterpret_cast<const uint8_t*>(set.signatures[i].data());
      // The key is tested first because the later calls need it, and the length test refuses bytes
      // left over after the key.
      bool ok =
          key && CBS_len(&cbs) == 0 &&
          EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr,
                               key.get()) &&
          EVP_DigestVerify(context.get(), signature, set.signatures[i].size(),
                           message, set.messages[i].size()) == 1;
      if (!ok) {
        state.SkipWithError("signature did not verify");
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * set.messages.size());
}

void BM_VerifyRsa2048CertCode(benchmark::State& state) {
  VerifyThroughCertCode(state, RsaSet());
}
void BM_VerifyRsa2048Direct(benchmark::State& state) {
  VerifyDirectly(state, RsaSet());
}
void BM_VerifyP256CertCode(benchmark::State& state) {
  VerifyThroughCertCode(state, P256Set());
}
void BM_VerifyP256Direct(benchmark::State& state) {
  VerifyDirectly(state, P256Set());
}
// One iteration verifies 1,000 signatures, so the milliseconds shown can be read as microseconds
// per signature: 30 ms means 30 microseconds for one.
BENCHMARK(BM_VerifyRsa2048CertCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyRsa2048Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyP256CertCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyP256Direct)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace net
