// Builds and verifies a three-certificate chain (RSA-2048 root, P-256
// intermediate and target) with the path builder, and beside it verifies
// the same chain with the crypto library's own X509_verify_cert, in the same
// binary. Goal: the path builder takes no more than twice its time.

#include <openssl/x509.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "benchmark/benchmark.h"
#include "net/cert/anchor_store.h"
#include "net/cert/basic_chain_policy.h"
#include "net/cert/cert_oids.h"
#include "net/cert/chain_builder.h"
#include "net/cert/static_issuer_pool.h"
#include "net/cert/test/chain_test_util.h"
#include "testing/benchmark_compare.h"

namespace net {
namespace {

// Holds the chain as DER strings, so both benchmarks start from identical bytes and pay for their
// own parsing.
struct Chain {
  Chain() {
    test::TestKey root_key(true), inter_key, leaf_key;
    root = test::MakeCert("Root", "Root", root_key, root_key, test::CaSpec());
    // The arguments run subject, issuer, subject key, signing key: the intermediate is signed by
    // the root key, the leaf by the intermediate key.
    inter =
        test::MakeCert("Inter", "Root", inter_key, root_key, test::CaSpec());
    leaf =
        test::MakeCert("Leaf", "Inter", leaf_key, inter_key, test::LeafSpec());
  }
  std::string root;
  std::string inter;
  std::string leaf;
};

const Chain& TestChain() {
  // Built once, on first use, and deliberately not destroyed, so key generation and signing are
  // not repeated per iteration.
  static const Chain* chain = new Chain();
  return *chain;
}

// 2030-01-01, inside the test certificates' validity.
constexpr DerTime kVerifyTime{2030, 1, 1, 0, 0, 0};
// The same instant as |kVerifyTime|: 21915 days after 1970-01-01 times 86400 seconds. Change the
// two together.
constexpr int64_t kVerifyTimeT = 1893456000;

// The two names must match the functions registered below.
BENCHMARK_COMPARE("build and verify a three-certificate chain",
                  "BM_ChainBuilder", "BM_LibraryVerifyCert", 2.0);

void BM_ChainBuilder(benchmark::State& state) {
  const Chain& chain = TestChain();
  for (auto _ : state) {
    // Everything, including decoding, is set up inside the loop, because the library benchmark
    // also parses and fills its store each time.
    AnchorStore store;
    store.AddAnchor(test::Decode(chain.root));
    StaticIssuerPool pool;
    pool.AddCert(test::Decode(chain.inter));
    BasicChainPolicy policy(2048, DigestPolicy::kStrong);
    ChainBuilder builder(
        test::Decode(chain.leaf), &store, &policy, kVerifyTime,
        RequiredPurpose::kAnyPurpose, InitialExplicitPolicy::kFalse,
        {DerSpan(kOidAnyPolicy)}, InitialPolicyMappingInhibit::kFalse,
        InitialAnyPolicyInhibit::kFalse);
    builder.AddIssuerSource(&pool);
    BuildOutcome outcome = builder.Run();
    // A failed build would otherwise be timed as if it were a real verification.
    if (!outcome.HasValidPath()) {
      state.SkipWithError("no valid path");
      break;
    }
  }
}
BENCHMARK(BM_ChainBuilder);

bssl::UniquePtr<X509> ParseX509(const std::string& der) {
  // d2i_X509 advances the pointer it is given, so it gets a local one.
  const uint8_t* data = reinterpret_cast<const uint8_t*>(der.data());
  return bssl::UniquePtr<X509>(d2i_X509(nullptr, &data, der.size()));
}

void BM_LibraryVerifyCert(benchmark::State& state) {
  const Chain& chain = TestChain();
  for (auto _ : state) {
    bssl::UniquePtr<X509> root = ParseX509(chain.root);
    bssl::UniquePtr<X509> inter = ParseX509(chain.inter);
    bssl::UniquePtr<X509> leaf = ParseX509(chain.leaf);
    bssl::UniquePtr<X509_STORE> store(X509_STORE_new());
    X509_STORE_add_cert(store.get(), root.get());
    bssl::UniquePtr<STACK_OF(X509)> untrusted(sk_X509_new_null());
    // sk_X509_push takes over a reference without adding one. Both |inter| and |untrusted| release
    // theirs on scope exit, so a second reference is needed.
    X509_up_ref(inter.get());
    sk_X509_push(untrusted.get(), inter.get());
    bssl::UniquePtr<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
    // The context borrows the store, leaf and stack. Being declared last, it is destroyed first.
    X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get());
    // Without this the library would check validity against the current clock.
    X509_STORE_CTX_set_time(ctx.get(), 0, static_cast<time_t>(kVerifyTimeT));
    // Only 1 means success; failures can be zero or negative.
    if (X509_verify_cert(ctx.get()) != 1) {
      state.SkipWithError("library verification failed");
      break;
    }
  }
}
BENCHMARK(BM_LibraryVerifyCert);

}  // namespace
}  // namespace net
