/*
 * Signs a text with RSA test keys, wraps those keys in certificates and runs
 * VerifyAuthenticationResponse over a table of responses. The cloud device id and BSSID are the
 * same in each case, while the chain, signature, nonce and known certificate vary. Both the result
 * and a part of |detail| are compared, so a refusal for the wrong reason fails the test as well.
 */
#include "testing/dockd/authentication_check.h"

#include <openssl/digest.h>
#include <openssl/evp.h>

#include <string>

#include "base/base64.h"
#include "certificate/test/pem_test_util.h"
#include "gtest/gtest.h"
#include "net/cert/test/cert_builder.h"
#include "net/cert/test/chain_test_util.h"

namespace ondrel::testing {
namespace {

// Returns the raw signature; the cases encode it, as the response carries Base64. The digest and
// default padding must match those of the check, or the good cases would fail.
std::string Sign(EVP_PKEY* key, const std::string& text) {
  bssl::ScopedEVP_MD_CTX context;
  size_t size = 0;
  EXPECT_TRUE(EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(),
                                 nullptr, key));
  // With a null output the call only reports the largest size the signature can take, so that the
  // buffer can be made before the real call.
  EXPECT_TRUE(EVP_DigestSign(context.get(), nullptr, &size,
                             reinterpret_cast<const uint8_t*>(text.data()),
                             text.size()));
  std::string signature(size, '\0');
  EXPECT_TRUE(EVP_DigestSign(context.get(),
                             reinterpret_cast<uint8_t*>(signature.data()),
                             &size,
                             reinterpret_cast<const uint8_t*>(text.data()),
                             text.size()));
  // The second call has put the true length in |size|, which may be below that bound.
  signature.resize(size);
  return signature;
}

// The tablet accepts only the key of the first certificate the dock sends,
// over the three texts it can rebuild, and, when it knows the device, only
// that device's certificate.
TEST(AuthenticationCheckTest, OnlyTheDeviceKeyOverTheRebuiltTextPasses) {
  const net::test::TestKey device_key(/*rsa=*/true);
  // RSA test keys are shared per size, so the stranger's key is smaller.
  const bssl::UniquePtr<EVP_PKEY> other_key = net::test::GenerateRsaKey(1024);
  const net::test::TestKey ca_key;
  const std::string device =
      test::ToPem(net::test::MakeCert("Dock 001A2B3C4D5E", "Intermediate",
                                      device_key, ca_key,
                                      net::test::LeafSpec()));
  // A dock of another make, with a good signature by its own key.
  net::test::TestKey other_device_key(/*rsa=*/true);
  // UpRef adds a reference, so the certificate and the Sign() calls below use the same key while
  // each owner releases its own reference.
  other_device_key.key = bssl::UpRef(other_key);
  const std::string other_device =
      test::ToPem(net::test::MakeCert("Dock 0099887766", "Intermediate",
                                      other_device_key, ca_key,
                                      net::test::LeafSpec()));
  // Subject and issuer are the same and |ca_key| signs its own certificate. Placed first in a
  // chain, it makes the check try |ca_key|, so a good signature by the device key is refused.
  const std::string intermediate = test::ToPem(net::test::MakeCert(
      "Intermediate", "Intermediate", ca_key, ca_key, net::test::CaSpec()));
  // The text the check has to arrive at from the id, the BSSID and the nonce. In the case with
  // nonce-2 it rebuilds a text ending in "nonce-2", and the signature over this one no longer
  // fits.
  const std::string text = "CLOUD,00:1A:2B:3C:4D:5E,nonce-1";
  const struct {
    const char* name;
    std::string chain;
    std::string signature;  // Base64.
    std::string nonce;
    std::string device_certificate;  // What the tablet knows; empty: any.
    bool verified;
    std::string detail;
  } kCases[] = {
      {"the device key", device + "|" + intermediate,
       base::Base64Encode(Sign(device_key.key.get(), text)), "nonce-1", "", true,
       "signed by the key of /CN=Dock 001A2B3C4D5E"},
      {"the device's own certificate", device + "|" + intermediate,
       base::Base64Encode(Sign(device_key.key.get(), text)), "nonce-1", device,
       true, "signed by the key of /CN=Dock 001A2B3C4D5E"},
      {"another device's certificate with its own key",
       other_device + "|" + intermediate,
       base::Base64Encode(Sign(other_key.get(), text)), "nonce-1", device,
       false, "the chain does not start with the device's certificate"},
      {"another nonce", device + "|" + intermediate,
       base::Base64Encode(Sign(device_key.key.get(), text)), "nonce-2", "", false,
       "the signature does not verify with the key of /CN=Dock"},
      {"another key", device,
       base::Base64Encode(Sign(other_key.get(), text)), "nonce-1", "", false,
       "the signature does not verify"},
      {"the chain's second certificate signed", intermediate + "|" + device,
       base::Base64Encode(Sign(device_key.key.get(), text)), "nonce-1", "", false,
       "the signature does not verify with the key of /CN=Intermediate"},
      {"no certificate", "not a certificate",
       base::Base64Encode(Sign(device_key.key.get(), text)), "nonce-1", "", false,
       "no certificate in the chain"},
      {"a signature that is not Base64", device, "%%%", "nonce-1", "", false,
       "not Base64"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    dock_proto::AuthenticationResponse response;
    response.set_certificate_chain(c.chain);
    response.set_signature(c.signature);
    response.set_cloud_device_id("CLOUD");
    response.set_bssid("00:1A:2B:3C:4D:5E");
    std::string detail;
    EXPECT_EQ(VerifyAuthenticationResponse(response, c.nonce,
                                           c.device_certificate, &detail),
              c.verified);
    // A part of the message is enough: "not Base64" matches the longer text about a missing key or
    // a bad signature.
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
  }
}

}  // namespace
}  // namespace ondrel::testing
