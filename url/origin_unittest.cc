/*
 * Exercises origins, their tuples and the sites derived from them, using literal URLs and expected
 * values. The origin tests cover creation from a URL, identity and order of opaque origins, tuple
 * validation, serialisation and the raw constructors. The site tests then feed origins through
 * SiteIdentity and CookieSiteContext, including their FromWire checks, which accept a value only
 * if recomputing it changes nothing. Table-driven cases stream their input into most failure
 * messages, so a failing row can be found.
 */
#include "url/origin.h"

#include <gtest/gtest.h>

#include "base/test/metrics/histogram_tester.h"
#include "url/site_identity.h"

namespace url {

namespace {

struct TupleCase {
  const char* url;
  const char* scheme;  // nullptr: an opaque origin.
  const char* host;
  uint16_t port;
};

TEST(OriginTest, CreateFromUrl) {
  const TupleCase cases[] = {
      {"https://myhost:443/x", "https", "myhost", 443},
      {"http://MyHost/", "http", "myhost", 80},
      {"http://myhost:8080/", "http", "myhost", 8080},
      {"ftp://h/", "ftp", "h", 21},
      {"quic-transport://h:99/", "quic-transport", "h", 99},
      {"file:///a", "file", "", 0},
      {"file://host/a", "file", "host", 0},
      {"filesystem:http://myhost/temporary/f", "http", "myhost", 80},
      {"blob:https://h:8443/uuid", "https", "h", 8443},
      {"data:text/plain,x", nullptr, "", 0},
      {"about:blank", nullptr, "", 0},
      {"javascript:x", nullptr, "", 0},
      {"x-custom://h/", nullptr, "", 0},
      {"http:///", nullptr, "", 0},
      {"blob:data:x", nullptr, "", 0},
  };
  for (const auto& c : cases) {
    Origin origin = Origin::Create(Url(c.url));
    EXPECT_EQ(origin.opaque(), c.scheme == nullptr) << c.url;
    // An opaque origin must report an empty scheme, so the nullptr marker is mapped to "" before
    // comparing.
    EXPECT_EQ(origin.scheme(), c.scheme ? c.scheme : "") << c.url;
    EXPECT_EQ(origin.host(), c.host) << c.url;
    EXPECT_EQ(origin.port(), c.port) << c.url;
  }
}

TEST(OriginTest, OpaqueEquality) {
  Origin a;
  Origin b;
  // Two separately made opaque origins differ, although neither has any visible content to tell
  // them apart.
  EXPECT_NE(a, b);
  // A copy keeps the identity of its source, which is what makes it equal where a fresh origin is
  // not.
  Origin copy = a;
  EXPECT_EQ(a, copy);
  EXPECT_EQ(a, a);
  // Equal URL text does not help here: every Create from a data URL yields a new opaque origin.
  // Tuple origins compare by scheme, host and port, so the paths /a and /b below make no
  // difference.
  EXPECT_NE(Origin::Create(Url("data:,x")), Origin::Create(Url("data:,x")));
  EXPECT_EQ(Origin::Create(Url("http://h/a")), Origin::Create(Url("http://h/b")));
  // The nonce is what travels with an opaque origin, and the copy must hand out the same one. A
  // tuple origin has none.
  EXPECT_TRUE(a.NonceForWire().has_value());
  EXPECT_EQ(a.NonceForWire(), copy.NonceForWire());
  EXPECT_FALSE(Origin::Create(Url("http://h/")).NonceForWire().has_value());
}

// The hosts are picked to oppose the expected order: "z" on port 80 still precedes "a" on 443, and
// http with "b" precedes https with "a" at the same port. A comparison that looked at the host too
// early would fail.
TEST(OriginTest, Ordering) {
  Origin tuple_a = Origin::FromCanonicalTuple("https", "a", 443);
  Origin tuple_b = Origin::FromCanonicalTuple("http", "b", 443);
  Origin low_port = Origin::FromCanonicalTuple("https", "z", 80);
  // Port first, then scheme, then host.
  EXPECT_LT(low_port, tuple_a);
  EXPECT_LT(tuple_b, tuple_a);
  // Opaque origins (invalid precursor) order before tuples; among equal
  // precursors, no nonce before a nonce.
  Origin opaque1;
  Origin opaque2;
  EXPECT_LT(opaque1, tuple_a);
  // Which of the two comes first is not fixed, but exactly one direction may hold, as a strict
  // order over distinct values needs.
  EXPECT_NE(opaque1 < opaque2, opaque2 < opaque1);
  auto with_precursor =
      Origin::MakeOpaqueOriginRaw("https", "a", 443, Nonce());
  // Fatal on failure, because the optional is dereferenced right after. Its precursor equals
  // tuple_a, so the nonce alone decides the order.
  ASSERT_TRUE(with_precursor.has_value());
  EXPECT_LT(tuple_a, *with_precursor);
  EXPECT_FALSE(*with_precursor < tuple_a);
}

// The "MyHost" rows differ only in policy, showing that kDoNotCheck waives the canonical form. It
// waives nothing else: an empty https host still fails. File takes an empty host but no port other
// than 0.
TEST(OriginTest, TupleValidity) {
  using Policy = OriginTuple::Policy;
  struct Case {
    const char* scheme;
    const char* host;
    uint16_t port;
    Policy policy;
    bool valid;
  };
  const Case cases[] = {
      {"https", "myhost", 443, Policy::kCheckCanonicalization, true},
      {"https", "MyHost", 443, Policy::kCheckCanonicalization, false},
      {"https", "MyHost", 443, Policy::kDoNotCheck, true},
      {"https", "", 443, Policy::kDoNotCheck, false},
      {"", "h", 1, Policy::kDoNotCheck, false},
      {"data", "", 0, Policy::kDoNotCheck, false},
      {"about", "", 0, Policy::kDoNotCheck, false},
      {"x-custom", "h", 0, Policy::kDoNotCheck, false},
      {"file", "", 0, Policy::kCheckCanonicalization, true},
      {"file", "h", 0, Policy::kCheckCanonicalization, true},
      {"file", "h", 1, Policy::kCheckCanonicalization, false},
      {"filesystem", "h", 0, Policy::kDoNotCheck, false},
      {"quic-transport", "h", 1234, Policy::kCheckCanonicalization, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OriginTuple(c.scheme, c.host, c.port, c.policy).IsValid(),
              c.valid)
        << c.scheme << " " << c.host << " " << c.port;
  }
}

// A default port is left out of the text, so 443 vanishes from the https row and 8443 stays. The
// quic-transport row prints no port at all, since Serialize writes one only for schemes that have
// a default.
TEST(OriginTest, SerializeAndGetUrl) {
  using Policy = OriginTuple::Policy;
  const struct {
    OriginTuple tuple;
    const char* serialized;
    const char* url;
  } cases[] = {
      {OriginTuple("https", "myhost", 443, Policy::kDoNotCheck),
       "https://myhost", "https://myhost/"},
      {OriginTuple("https", "myhost", 8443, Policy::kDoNotCheck),
       "https://myhost:8443", "https://myhost:8443/"},
      {OriginTuple("quic-transport", "myhost", 1234, Policy::kDoNotCheck),
       "quic-transport://myhost", "quic-transport://myhost/"},
      {OriginTuple("file", "", 0, Policy::kDoNotCheck), "file://",
       "file:///"},
      {OriginTuple(), "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.tuple.Serialize(), c.serialized);
    Url url = c.tuple.GetURL();
    EXPECT_EQ(url.spec(), c.url);
    EXPECT_EQ(url.is_valid(), c.tuple.IsValid());
    if (url.is_valid()) {
      EXPECT_EQ(url.host(), c.tuple.host());
      // GetURL sets component offsets by hand, so its spec is parsed again to prove that the
      // parser would leave the text unchanged.
      EXPECT_EQ(url.spec(), Url(url.spec()).spec());
    }
  }
  // The file origin's host does not appear in the URL made from the origin.
  EXPECT_EQ(Origin::Create(Url("file://host/x")).GetURL().spec(), "file:///");
  EXPECT_FALSE(Origin().GetURL().is_valid());
}

TEST(OriginTest, RawConstructors) {
  EXPECT_TRUE(Origin::MakeTupleOriginRaw("https", "h", 1).has_value());
  EXPECT_FALSE(Origin::MakeTupleOriginRaw("https", "H", 1).has_value());
  // An opaque origin may lack a precursor, given as an empty scheme, empty host and port 0. A host
  // without a scheme is refused, and so is a precursor whose host is not canonical.
  EXPECT_TRUE(Origin::MakeOpaqueOriginRaw("", "", 0, Nonce()).has_value());
  EXPECT_FALSE(Origin::MakeOpaqueOriginRaw("", "h", 0, Nonce()).has_value());
  EXPECT_FALSE(
      Origin::MakeOpaqueOriginRaw("https", "H", 1, Nonce()).has_value());

  // Sharing one nonce and one precursor makes two separately built opaque origins equal.
  Nonce nonce(base::UnguessableToken::Create());
  auto a = Origin::MakeOpaqueOriginRaw("https", "h", 1, nonce);
  auto b = Origin::MakeOpaqueOriginRaw("https", "h", 1, nonce);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->opaque());
  EXPECT_EQ(*a, *b);
  // The precursor stays readable through tuple_or_precursor, while host() hides it.
  EXPECT_EQ(a->tuple_or_precursor().host(), "h");
  EXPECT_EQ(a->host(), "");
}

// The site drops the given port and any labels left of the registrable domain. IP addresses and
// localhost have no such domain and keep their whole host.
TEST(SiteIdentityTest, Sites) {
  struct Case {
    const char* url;
    const char* site;  // The site's serialisation.
  };
  const Case cases[] = {
      {"https://a.b.example.co.uk:1234/", "https://example.co.uk"},
      {"http://[::1]:80/", "http://[::1]"},
      {"http://10.1.2.3:8080/", "http://10.1.2.3"},
      {"http://localhost:8080/", "http://localhost"},
      {"https://x.y.github.io/", "https://y.github.io"},
      {"quic-transport://a.example.com:99/", "quic-transport://example.com"},
      {"file://a.example.com/x", "file://example.com"},
  };
  for (const auto& c : cases) {
    SiteIdentity site(Origin::Create(Url(c.url)));
    EXPECT_EQ(site.site_as_origin().Serialize(), c.site) << c.url;
  }
  Origin opaque;
  EXPECT_EQ(SiteIdentity(opaque).site_as_origin(), opaque);
}

TEST(SiteIdentityTest, RecordsSafeDomains) {
  // Must exist before the site is built, because it counts only samples recorded after its own
  // construction.
  base::HistogramTester histograms;
  SiteIdentity site(Origin::Create(Url("https://a.example.com/")));
  histograms.ExpectUniqueSample("Net.SiteDomainIsSafe", 1, 1);
}

TEST(SiteIdentityTest, WebSocketSitesBecomeHttpSites) {
  SiteIdentity site(Origin::Create(Url("wss://a.b.example.com:1234/")));
  EXPECT_EQ(site.site_as_origin().Serialize(), "wss://example.com");
  site.WsToHttpScheme();
  // The scheme changes from wss to https and the registrable domain stays.
  EXPECT_EQ(site.site_as_origin().Serialize(), "https://example.com");

  CookieSiteContext context(
      SiteIdentity(Origin::Create(Url("ws://a.example.com/"))));
  // No explicit conversion is needed here, since the context's constructor turns ws into http.
  EXPECT_EQ(context.site().site_as_origin().Serialize(), "http://example.com");
  EXPECT_TRUE(context.schemefully_same());
  EXPECT_FALSE(CookieSiteContext().schemefully_same());
  EXPECT_FALSE(CookieSiteContext(SiteIdentity()).schemefully_same());
}

TEST(SiteIdentityTest, FromWire) {
  SiteIdentity out;
  EXPECT_TRUE(SiteIdentity::FromWire(
      Origin::FromCanonicalTuple("https", "example.com", 443), &out));
  EXPECT_EQ(out.site_as_origin().host(), "example.com");
  // Recomputing the site gives "example.com", which differs from the input. The next case fails
  // likewise because the port would become 443.
  EXPECT_FALSE(SiteIdentity::FromWire(
      Origin::FromCanonicalTuple("https", "a.example.com", 443), &out));
  EXPECT_FALSE(SiteIdentity::FromWire(
      Origin::FromCanonicalTuple("https", "example.com", 8443), &out));

  CookieSiteContext context;
  SiteIdentity https_site(Origin::Create(Url("https://example.com/")));
  EXPECT_TRUE(CookieSiteContext::FromWire(https_site, false, &context));
  // The flag passed in replaces the true that the constructor derives from a site that is not
  // opaque.
  EXPECT_FALSE(context.schemefully_same());
  SiteIdentity wss_site(Origin::Create(Url("wss://example.com/")));
  // The constructor turns wss into https, so the result no longer equals the site passed in.
  EXPECT_FALSE(CookieSiteContext::FromWire(wss_site, true, &context));
}

}  // namespace
}  // namespace url
