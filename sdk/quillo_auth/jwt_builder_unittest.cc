/*
 * Pins the exact text of tokens, so a change in key order, escaping or padding shows up as a
 * failed comparison. The builder tests walk through Reset, the setters, CreateSigningInput and
 * SetSignature, and check what each stage leaves behind. The encoder and the RSA export are tested
 * on their own, with edge cases such as empty input and null keys.
 */
#include "sdk/quillo_auth/jwt_builder.h"

#include <openssl/evp.h>
#include <openssl/nid.h>

#include "gtest/gtest.h"
#include "net/cert/test/cert_builder.h"

namespace ondrel {
namespace {

TEST(Base64UrlEncodeTest, Cases) {
  struct Case {
    std::string input;
    const char* expected;
  };
  // The explicit length of 3 keeps the trailing zero byte, which a plain C string would lose.
  const Case kCases[] = {
      {"", ""},
      {"\xfb\xff", "-_8"},
      {std::string("\xfb\xff\x00", 3), "-_8A"},
      {"{}", "e30"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Base64UrlEncode(c.input), c.expected);
  }
}

TEST(JwtBuilderTest, EmptyHeaderAndClaims) {
  JwtBuilder builder;
  builder.CreateSigningInput(false);
  // The constructor leaves the header empty; "alg" is the only member.
  EXPECT_EQ(builder.signing_input(), "eyJhbGciOiJSUzI1NiJ9.e30");
}

TEST(JwtBuilderTest, GoldenSigningInputs) {
  JwtBuilder builder;
  builder.Reset();
  builder.SetClaim("sub", base::Value("first"));
  builder.SetClaim("iat", base::Value(1));
  builder.SetClaim("exp", base::Value(2));
  // Replaces "first". The payload decodes to {"exp":2,"iat":1,"sub":"dock"}: keys come out sorted,
  // not in the order they were set.
  builder.SetClaim("sub", base::Value("dock"));
  builder.CreateSigningInput(false);
  EXPECT_EQ(builder.signing_input(),
            "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9."
            "eyJleHAiOjIsImlhdCI6MSwic3ViIjoiZG9jayJ9");
  EXPECT_EQ(builder.token(), "");
  builder.SetSignature(std::string("\xfb\xff\x00", 3));
  EXPECT_EQ(builder.token(), builder.signing_input() + ".-_8A");

  builder.Reset();
  EXPECT_EQ(builder.signing_input(), "");
  EXPECT_EQ(builder.token(), "");
  // The two certificates appear in the header as "AQI=" and "Aw==", padding kept. The payload
  // "e30" is {}, which shows that Reset dropped the earlier claims.
  builder.SetCertificateChain("\x01\x02", {"\x03"});
  builder.CreateSigningInput(true);
  EXPECT_EQ(builder.signing_input(),
            "eyJhbGciOiJFUzI1NiIsInR5cCI6IkpXVCIsIng1YyI6WyJBUUk9IiwiQXc9PS"
            "JdfQ.e30");
}

// The claims' size is what the signing input carries, escapes included.
TEST(JwtBuilderTest, ClaimsSizeIsTheWrittenSize) {
  // The frame {"c":""} takes 8 bytes. "<" grows to a six-character escape, giving 14; two control
  // characters give 8 + 12 = 20.
  const struct {
    const char* text;
    size_t size;
  } kCases[] = {
      {"dock", 12},                 // {"c":"dock"}
      {"<", 14},                    // {"c":"\u003C"}
      {"\x01\x1f", 20},             // {"c":"\u0001\u001F"}
      {"\"\\", 12},                 // {"c":"\"\\"}
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    JwtBuilder builder;
    builder.Reset();
    builder.SetClaim("c", base::Value(c.text));
    builder.CreateSigningInput(false);
    EXPECT_EQ(builder.claims_size(), c.size);
    const std::string claims =
        builder.signing_input().substr(builder.signing_input().find('.') + 1);
    // Base64url length depends only on the input length, so filler of |c.size| bytes must encode
    // to as many characters as the real claims.
    EXPECT_EQ(Base64UrlEncode(std::string(c.size, 'x')).size(), claims.size());
  }
}

// Time claims past the range of a JSON integer value come as integral
// doubles; a token carries them as plain integers.
TEST(JwtBuilderTest, IntegralDoublesAreWrittenAsIntegers) {
  JwtBuilder builder;
  builder.Reset();
  // 4294967295 does not fit a 32-bit int, hence the double. 1.5 below shows that fractions
  // survive.
  builder.SetClaim("exp", base::Value(4294967295.0));
  builder.SetClaim("f", base::Value(1.5));
  builder.CreateSigningInput(false);
  EXPECT_EQ(builder.signing_input(),
            "eyJhbGciOiJSUzI1NiIsInR5cCI6IkpXVCJ9." +
                Base64UrlEncode(R"({"exp":4294967295,"f":1.5})"));
}

TEST(ExportRsaPublicKeyTest, Cases) {
  bssl::UniquePtr<EVP_PKEY> rsa = net::test::GenerateRsaKey(1024);
  std::vector<uint8_t> modulus, exponent;
  EXPECT_TRUE(ExportRsaPublicKey(rsa.get(), &modulus, &exponent));
  // 1024 bits are 128 bytes.
  EXPECT_EQ(modulus.size(), 128u);
  EXPECT_GE(modulus[0], 0x80);  // minimal: no leading zero byte
  // 65537 in big-endian bytes.
  EXPECT_EQ(exponent, (std::vector<uint8_t>{1, 0, 1}));

  bssl::UniquePtr<EVP_PKEY> ec_key =
      net::test::GenerateEcKey(NID_X9_62_prime256v1);
  std::vector<uint8_t> untouched = {9};
  // The key type is rejected before anything is written, so the vector keeps its 9.
  EXPECT_FALSE(ExportRsaPublicKey(ec_key.get(), &untouched, nullptr));
  EXPECT_EQ(untouched, std::vector<uint8_t>{9});
  EXPECT_FALSE(ExportRsaPublicKey(nullptr, nullptr, &untouched));
  // With no output requested, the null key is not even looked at.
  EXPECT_TRUE(ExportRsaPublicKey(nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace ondrel
