// URLs and origins on the wire: the length limit, empty and invalid texts,
// tuple and opaque origins, and the nonce that can never be all zero.
#include <gtest/gtest.h>

#include <string>

#include "mojo/test/field_round_trip.h"
#include "url/mojom/origin_mojom_traits.h"
#include "url/mojom/url_mojom_traits.h"

namespace url {
namespace {

using mojo::test::DecodeField;
using mojo::test::EncodeField;

// What the struct carries: the URL text read back from the bytes.
std::string TextOnTheWire(const Url& url) {
  mojom::UrlPtr raw;
  EXPECT_TRUE(DecodeField(EncodeField(url), &raw));
  return raw->url;
}

// A valid URL whose text has exactly |size| bytes.
Url UrlOfSize(size_t size) {
  const std::string prefix = "https://example.com/";
  return Url(prefix + std::string(size - prefix.size(), 'a'));
}

TEST(UrlMojomTraitsTest, SpecLimit) {
  const struct {
    size_t size;
    bool kept;
  } cases[] = {{kMaxUrlChars - 1, true},
               {kMaxUrlChars, true},
               {kMaxUrlChars + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Url url = UrlOfSize(c.size);
    ASSERT_TRUE(url.is_valid());
    ASSERT_EQ(url.spec().size(), c.size);
    // Written whole, or as the empty string.
    EXPECT_EQ(TextOnTheWire(url), c.kept ? url.spec() : "");
    // A text of that size is read, or refused.
    Url back;
    EXPECT_EQ(DecodeField(EncodeField(mojom::Url::New(url.spec())), &back),
              c.kept);
    if (c.kept) {
      EXPECT_EQ(back, url);
    }
  }
}

TEST(UrlMojomTraitsTest, EmptyAndInvalidSpecs) {
  // An empty text reads as an empty, invalid URL, successfully.
  Url back("https://stale.example/");
  EXPECT_TRUE(DecodeField(EncodeField(mojom::Url::New("")), &back));
  EXPECT_TRUE(back.is_empty());
  EXPECT_FALSE(back.is_valid());

  // An invalid URL is written as the empty string.
  EXPECT_EQ(TextOnTheWire(Url("http://[::1")), "");

  // An invalid text is refused and leaves the invalid result behind.
  EXPECT_FALSE(DecodeField(EncodeField(mojom::Url::New("http://[::1")), &back));
  EXPECT_FALSE(back.is_valid());
  EXPECT_FALSE(back.is_empty());
}

TEST(OriginMojomTraitsTest, TupleAndOpaqueOriginsRoundTrip) {
  const Origin tuple = Origin::Create(Url("https://example.com:8443/x"));
  Origin back;
  ASSERT_TRUE(DecodeField(EncodeField(tuple), &back));
  EXPECT_EQ(back, tuple);
  EXPECT_FALSE(back.opaque());

  // An opaque origin keeps its nonce (so it stays equal to itself) and its
  // precursor.
  const Origin opaque;
  ASSERT_TRUE(DecodeField(EncodeField(opaque), &back));
  EXPECT_TRUE(back.opaque());
  EXPECT_EQ(back, opaque);

  const std::optional<Origin> derived = Origin::MakeOpaqueOriginRaw(
      "https", "example.com", 443, Nonce(base::UnguessableToken::Create()));
  ASSERT_TRUE(derived);
  ASSERT_TRUE(DecodeField(EncodeField(*derived), &back));
  EXPECT_EQ(back, *derived);
  EXPECT_EQ(back.tuple_or_precursor().host(), "example.com");
}

TEST(OriginMojomTraitsTest, RefusedOrigins) {
  const struct {
    const char* name;
    const char* scheme;
    const char* host;
    uint16_t port;
    bool zero_nonce;
  } cases[] = {
      {"nonce of two zero halves", "https", "example.com", 443, true},
      {"host not canonical", "https", "EXAMPLE.com", 443, false},
      {"https tuple without a host", "https", "", 443, false},
      {"unknown scheme with a host", "nosuch", "example.com", 80, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto raw = mojom::Origin::New(c.scheme, c.host, c.port, std::nullopt);
    std::vector<uint8_t> bytes = EncodeField(raw);
    if (c.zero_nonce) {
      // The nonce struct is written last: its two halves end the bytes.
      raw->nonce_if_opaque = base::UnguessableToken::Create();
      bytes = EncodeField(raw);
      std::fill(bytes.end() - 16, bytes.end(), 0);
    }
    Origin back;
    EXPECT_FALSE(DecodeField(bytes, &back));
  }
}

}  // namespace
}  // namespace url
