/*
 * Verifies stored DER chains at fixed times and compares both the error code and the reported
 * policy. Chains are named by file, target first, and loaded fresh for each case. A fake
 * revocation list records what it was asked, which shows whether and with what path the verifier
 * reached it. Tests that need the stored chains use the fixture, which skips them unless the
 * placeholder roots are built in.
 */
#include "certificate/device_cert_verifier.h"

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

// The test chains are signed by the placeholder roots; they leave out no
// time: every verification names its own.
const base::Time kBeforeLeaves = base::Time::FromTimeT(1546300800);  // 2019
const base::Time kDuringLeaves = base::Time::FromTimeT(1893456000);  // 2030
const base::Time kAfterLeaves = base::Time::FromTimeT(2240524800);   // 2041

// Uses EXPECT because gtest's fatal assertions need a function returning void. A missing file is
// recorded under its name and the test goes on.
std::string ReadDer(const std::string& name) {
  std::string der;
  EXPECT_TRUE(base::ReadFileToString(
      base::FilePath(DEVICE_PKI_DIR).Append("test").Append(name + ".der"),
      &der))
      << name;
  return der;
}

// Keeps the order of |names|, which matters because the first one becomes the target.
std::vector<std::string> Chain(const std::vector<std::string>& names) {
  std::vector<std::string> ders;
  for (const std::string& name : names) ders.push_back(ReadDer(name));
  return ders;
}

class FakeRevocationList : public RevocationList {
 public:
  // True means not revoked, as in the interface.
  explicit FakeRevocationList(bool answer) : answer_(answer) {}
  bool CheckRevocation(const net::DecodedCertList& path,
                       base::Time time) const override {
    path_length = path.size();
    checked_time = time;
    return answer_;
  }
  // Mutable because CheckRevocation() is const. A length of 0 means the list was not asked, since
  // a verified path holds at least the target.
  mutable size_t path_length = 0;
  mutable base::Time checked_time;

 private:
  const bool answer_;
};

class DeviceCertVerifierTest : public testing::Test {
 protected:
  void SetUp() override {
    // The stored chains end at the placeholder roots and would find no path to others. Skipping in
    // SetUp() also keeps the test body from running.
    if (!DEVICE_ROOTS_ARE_PLACEHOLDERS) {
      GTEST_SKIP() << "Built with the authority's roots";
    }
  }
};

struct ChainCase {
  const char* label;
  std::vector<std::string> names;
  base::Time time;
  int revocation_policy;
  QuilloCertError expected;
  int expected_policy;  // -1: left untouched.
};

TEST_F(DeviceCertVerifierTest, ChainsWithoutRevocationList) {
  // The policy column shows how far each chain got: -1 where no valid path was found, a real value
  // where only the leaf checks failed. With the intermediate first, that certificate itself
  // reaches the root and then fails as a leaf, while the real leaf goes unused. The first row also
  // requires a revocation list, which shows that the empty chain is reported first.
  const ChainCase kCases[] = {
      {"empty list",
       {},
       kDuringLeaves,
       kRevocationRequired,
       QuilloCertError::ERR_CERTS_MISSING,
       -1},
      {"required list missing",
       {"leaf", "inter"},
       kDuringLeaves,
       kRevocationRequired,
       QuilloCertError::ERR_CRL_INVALID,
       -1},
      {"valid chain",
       {"leaf", "inter"},
       kDuringLeaves,
       0,
       QuilloCertError::OK,
       kDeviceCertPolicyNone},
      {"audio-only intermediate",
       {"leaf_audio", "inter_audio"},
       kDuringLeaves,
       0,
       QuilloCertError::OK,
       kDeviceCertPolicyAudioOnly},
      {"keyCertSign only",
       {"leaf_cert_sign", "inter"},
       kDuringLeaves,
       0,
       QuilloCertError::ERR_CERTS_RESTRICTIONS,
       kDeviceCertPolicyNone},
      {"no commonName",
       {"leaf_no_cn", "inter"},
       kDuringLeaves,
       0,
       QuilloCertError::ERR_CERTS_RESTRICTIONS,
       kDeviceCertPolicyNone},
      {"intermediate first is the target",
       {"inter", "leaf"},
       kDuringLeaves,
       0,
       QuilloCertError::ERR_CERTS_RESTRICTIONS,
       kDeviceCertPolicyNone},
      {"after notAfter",
       {"leaf", "inter"},
       kAfterLeaves,
       0,
       QuilloCertError::ERR_CERTS_DATE_INVALID,
       -1},
      {"before notBefore",
       {"leaf", "inter"},
       kBeforeLeaves,
       0,
       QuilloCertError::ERR_CERTS_DATE_INVALID,
       -1},
      {"intermediate missing",
       {"leaf"},
       kDuringLeaves,
       0,
       QuilloCertError::ERR_CERTS_VERIFY_GENERIC,
       -1},
      {"wrong intermediate",
       {"leaf_audio", "inter"},
       kDuringLeaves,
       0,
       QuilloCertError::ERR_CERTS_VERIFY_GENERIC,
       -1},
  };
  for (const ChainCase& c : kCases) {
    SCOPED_TRACE(c.label);
    // Neither policy constant is -1, so an unwanted write shows up.
    int policy = -1;
    EXPECT_EQ(c.expected,
              VerifyDeviceCertificateChain(Chain(c.names), c.time, &policy,
                                           nullptr, c.revocation_policy));
    EXPECT_EQ(c.expected_policy, policy);
  }
}

TEST_F(DeviceCertVerifierTest, UnparsableCertificate) {
  std::vector<std::string> chain = Chain({"leaf", "inter"});
  // The outer DER length now runs past the end of the data. The target is intact, so the error
  // comes from the intermediate alone.
  chain[1].resize(chain[1].size() / 2);
  int policy = -1;
  EXPECT_EQ(
      QuilloCertError::ERR_CERTS_PARSE,
      VerifyDeviceCertificateChain(chain, kDuringLeaves, &policy, nullptr, 0));
  // Here the target itself cannot be parsed.
  EXPECT_EQ(QuilloCertError::ERR_CERTS_PARSE,
            VerifyDeviceCertificateChain({"not a certificate"}, kDuringLeaves,
                                         &policy, nullptr, 0));
}

TEST_F(DeviceCertVerifierTest, RevocationListSeesTheVerifiedPath) {
  for (bool not_revoked : {true, false}) {
    SCOPED_TRACE(not_revoked);
    FakeRevocationList list(not_revoked);
    int policy = -1;
    // A required list that is supplied passes the early check, so the fake's answer alone decides
    // between the two results.
    EXPECT_EQ(
        not_revoked ? QuilloCertError::OK : QuilloCertError::ERR_CERTS_REVOKED,
        VerifyDeviceCertificateChain(Chain({"leaf", "inter"}), kDuringLeaves,
                                     &policy, &list, kRevocationRequired));
    EXPECT_EQ(3u, list.path_length);  // Leaf, intermediate, root.
    // The list must judge the time given by the caller, not the current clock.
    EXPECT_EQ(kDuringLeaves, list.checked_time);
  }
}

TEST_F(DeviceCertVerifierTest, RevocationListNotAskedForRestrictedLeaf) {
  // Would answer "revoked" if asked, so the expected error and the zero length together prove that
  // the leaf checks come first.
  FakeRevocationList list(false);
  // Also covers a null policy output, which is allowed even though a valid path is found.
  EXPECT_EQ(QuilloCertError::ERR_CERTS_RESTRICTIONS,
            VerifyDeviceCertificateChain(Chain({"leaf_no_cn", "inter"}),
                                         kDuringLeaves, nullptr, &list,
                                         kRevocationRequired));
  EXPECT_EQ(0u, list.path_length);
}

// Needs no stored chain, so it stands outside the fixture and runs with whichever roots are built
// in. The call still sets up the device trust, so a root that does not parse would abort here.
TEST(DeviceCertVerifierNoCertTest, NullCertificateIsMissing) {
  EXPECT_EQ(
      QuilloCertError::ERR_CERTS_MISSING,
      VerifyDeviceCertificate(nullptr, nullptr, kRevocationRequired, nullptr));
}

}  // namespace
}  // namespace ondrel
