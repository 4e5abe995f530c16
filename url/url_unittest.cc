/*
 * Checks URL parsing and canonicalisation from the outside, through Url and its accessors. Most
 * tests are tables of input, expected canonical text and expected validity, run through one helper
 * that also parses each valid result again. The rest cover what a table of texts can't show: inner
 * URLs under copy and move, the dangling markup flag, port and content accessors, localhost
 * detection and component replacement.
 */
#include "url/url.h"

#include <gtest/gtest.h>

#include <utility>

namespace url {
namespace {

// |spec| is compared for invalid inputs too, because an invalid URL keeps the text that was
// written for it.
struct CanonCase {
  const char* input;
  const char* spec;
  bool valid;
};

// The input is streamed into each expectation, since a failure in this shared loop would otherwise
// not tell which row broke.
void ExpectCases(const std::vector<CanonCase>& cases) {
  for (const auto& c : cases) {
    Url url(c.input);
    EXPECT_EQ(url.spec(), c.spec) << c.input;
    EXPECT_EQ(url.is_valid(), c.valid) << c.input;
    // A canonical URL reads back as itself.
    if (url.is_valid()) {
      EXPECT_EQ(Url(url.spec()).spec(), url.spec()) << c.input;
    }
  }
}

// Ports are compared as numbers: "00080" is 80, the default for http, and is dropped, while 65536
// is above the 16-bit limit and makes the URL invalid with its text kept. A scheme can't start
// with a digit, so "1http" comes out as "%31http" and is invalid. The quic-transport kind has host
// and port but no user information, which is why "u@" disappears.
TEST(UrlTest, StandardSchemes) {
  ExpectCases({
      {"HTTPS://MyHost:443/a/./b/../c?x#y", "https://myhost/a/c?x#y", true},
      {"http:\\\\myhost\\path", "http://myhost/path", true},
      {"  http://h/p  ", "http://h/p", true},
      // Every slash after the scheme is skipped, so "x" is the host.
      {"https:///x", "https://x/", true},
      {"http://h", "http://h/", true},
      {"http://h:80/", "http://h/", true},
      {"http://h:8080/", "http://h:8080/", true},
      {"http://h:00080/", "http://h/", true},
      {"http://h:65536/", "http://h:65536/", false},
      {"http://a:b/", "http://a:b/", false},
      {"http://u:p@h/", "http://u:p@h/", true},
      {"http://u s@h/", "http://u%20s@h/", true},
      {"http://@/", "http:///", false},
      {"http:", "http:", false},
      {"ws://h:80/", "ws://h/", true},
      {"wss://h:443/", "wss://h/", true},
      {"ftp://h:21/", "ftp://h/", true},
      {"quic-transport://u@h:1234/", "quic-transport://h:1234/", true},
      {"1http://h/", "%31http://h/", false},
  });
}

// Without a scheme CanonDispatch returns before it writes anything, so the text is empty rather
// than a partly canonical form.
TEST(UrlTest, NoSchemeGivesEmptyInvalidUrl) {
  Url url("myhost/path");
  EXPECT_FALSE(url.is_valid());
  EXPECT_EQ(url.spec(), "");
  EXPECT_FALSE(Url().is_valid());
}

TEST(UrlTest, Hosts) {
  ExpectCases({
      {"http://HOST%41/", "http://hosta/", true},
      {"http://a%zz/", "http://a%25zz/", false},
      {"http://a b/", "http://a%20b/", true},
      {"http://a<b/", "http://a%3Cb/", true},
      {"http://a^b/", "http://a%5Eb/", false},
      {"http://0x7f.1/", "http://127.0.0.1/", true},
      {"http://127.1/", "http://127.0.0.1/", true},
      {"http://1.2.3/", "http://1.2.0.3/", true},
      {"http://017.0.0.1./", "http://15.0.0.1/", true},
      {"http://1.2.3.256/", "http://1.2.3.256/", false},
      {"http://[0:0::1]/", "http://[::1]/", true},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/", true},
      {"http://[1::2::3]/", "http://[1::2::3]/", false},
      {"http://a:b:c/", "http://a:b:c/", false},
      {"http://stra\xc3\x9f" "e.de/", "http://strasse.de/", true},
      {"http://\xce\xb1.com/", "http://xn--mxa.com/", true},
      {"http://%CE%B1.com/", "http://xn--mxa.com/", true},
      {"http://\xff.com/", "http://%EF%BF%BD.com/", false},
      {"http://-a-.com/", "http://-a-.com/", true},
  });
}

// Decoding must not create a new escape, or the canonical text would change when read again. In
// "%%42D" the "%42" becomes "B", and a bare "%" before "BD" would read as an escape, so it is
// written as "%25". In "%%42/" the result "%B/" is no escape and the "%" stays. "%2f" is kept
// encoded because a decoded slash would split the segment.
TEST(UrlTest, Paths) {
  ExpectCases({
      {"http://h/a/%2e%2E/b", "http://h/b", true},
      {"http://h/a/b/..", "http://h/a/", true},
      {"http://h/a/b/.", "http://h/a/b/", true},
      {"http://h/../../x", "http://h/x", true},
      {"http://h/%41%42", "http://h/AB", true},
      {"http://h/%7e", "http://h/~", true},
      {"http://h/%2f", "http://h/%2f", true},
      {"http://h/a%2eb", "http://h/a.b", true},
      {"http://h/a b\"<>`{|}^", "http://h/a%20b%22%3C%3E%60%7B%7C%7D%5E", true},
      {"http://h/\xc3\xa9", "http://h/%C3%A9", true},
      {"http://h/%00", "http://h/%00", false},
      {"http://h/%zz", "http://h/%zz", true},
      {"http://h/%%41%42", "http://h/%25AB", true},
      {"http://h/%%42D", "http://h/%25BD", true},
      {"http://h/%%42/", "http://h/%B/", true},
      {"http://h/!$&'()*+,;=:@[]", "http://h/!$&'()*+,;=:@[]", true},
  });
}

// The single quote is escaped in a query but not in a fragment. A bad UTF-8 byte becomes U+FFFD,
// written "%EF%BF%BD", and the URL stays valid, whereas the same byte in a host makes it invalid.
TEST(UrlTest, QueriesAndFragments) {
  ExpectCases({
      {"http://h/?a b'", "http://h/?a%20b%27", true},
      {"http://h/#a b'", "http://h/#a%20b'", true},
      {"http://h/?\"<>", "http://h/?%22%3C%3E", true},
      {"http://h/?\xc3\xa9", "http://h/?%C3%A9", true},
      {"http://h/?\xff", "http://h/?%EF%BF%BD", true},
      {"http://h/#`\x7f", "http://h/#%60%7F", true},
      {"http://h/#\xc3\xa9", "http://h/#%C3%A9", true},
      {"http://h?q#r?s", "http://h/?q#r?s", true},
  });
}

// A mailto URL has no fragment, so its "#" is escaped as "%23". Path-like schemes keep their
// spaces, though a control character in the fragment is escaped. An inner URL that is itself
// filesystem, or whose scheme isn't standard, is refused and leaves just "filesystem:".
TEST(UrlTest, OtherSchemeFamilies) {
  ExpectCases({
      {"file:///a/../b", "file:///b", true},
      {"file://HOST/p?q#r", "file://host/p?q#r", true},
      {"FILE:/p", "file:///p", true},
      {"file:p", "file:///p", true},
      {"file:", "file:///", true},
      {"mailto:a b@c", "mailto:a%20b@c", true},
      {"mailto:x@y?subject=a b#c", "mailto:x@y?subject=a%20b%23c", true},
      {"data:text/plain,a b", "data:text/plain,a b", true},
      {"javascript:al\tert(1)", "javascript:alert(1)", true},
      {"about:blank", "about:blank", true},
      {"x-custom:Some Path?q r#f\x01g", "x-custom:Some Path?q r#f%01g", true},
      {"filesystem:http://myhost/temporary/dir/file",
       "filesystem:http://myhost/temporary/dir/file", true},
      {"filesystem:HTTP://u@MyHost/temporary/a/../b?q#r",
       "filesystem:http://myhost/temporary/b?q#r", true},
      {"filesystem:file:///temporary/x", "filesystem:file:///temporary/x",
       true},
      {"filesystem:filesystem:http://x/", "filesystem:", false},
      {"filesystem:mailto:x", "filesystem:", false},
      {"filesystem:http://x/", "filesystem:http://x//", false},
  });
}

// A hostless file URL whose path starts with an empty segment keeps it
// behind a "/." marker, so that its canonical text reads back as itself.
TEST(UrlTest, FileUrlPathStartingWithEmptySegmentIsStable) {
  struct Case {
    const char* input;
    const char* canonical;
    const char* path;
  };
  const Case kCases[] = {
      {"file:.//p", "file:///.//p", "//p"},
      {"file:/.//p", "file:///.//p", "//p"},
      {"file:///.//", "file:///.//", "//"},
      {"file:///a/..//x", "file:///.//x", "//x"},
      {"file:///.//p?q#r", "file:///.//p?q#r", "//p"},
      // Hosts and other paths are left as they were.
      {"file://h//p", "file://h//p", "//p"},
      {"file:////p", "file:///p", "/p"},
      {"file:///./p", "file:///p", "/p"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    Url url(c.input);
    ASSERT_TRUE(url.is_valid());
    EXPECT_EQ(url.spec(), c.canonical);
    EXPECT_EQ(url.path(), c.path);
    Url again(url.spec());
    EXPECT_TRUE(again.is_valid());
    EXPECT_EQ(again.spec(), url.spec());
    EXPECT_EQ(again.path(), c.path);
  }
}

// The first path segment belongs to the inner URL, so path() holds just what follows "/temporary".
TEST(UrlTest, FileSystemInnerUrl) {
  Url url("filesystem:http://myhost/temporary/dir/file");
  ASSERT_TRUE(url.is_valid());
  ASSERT_NE(url.inner_url(), nullptr);
  EXPECT_EQ(url.inner_url()->spec(), "http://myhost/temporary/");
  EXPECT_EQ(url.path(), "/dir/file");

  // A copy must bring its inner URL along, and a move must leave the source as an empty, invalid
  // URL.
  Url copy = url;
  ASSERT_NE(copy.inner_url(), nullptr);
  EXPECT_EQ(copy.inner_url()->spec(), "http://myhost/temporary/");
  Url moved = std::move(copy);
  EXPECT_FALSE(copy.is_valid());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(copy.spec(), "");     // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.inner_url()->spec(), "http://myhost/temporary/");
}

// The flag needs both a "<" and a removed tab or line break; either one alone leaves it unset.
TEST(UrlTest, DanglingMarkupFlag) {
  EXPECT_TRUE(Url("http://h/<\n").parsed().potentially_dangling_markup);
  EXPECT_FALSE(Url("http://h/<").parsed().potentially_dangling_markup);
  EXPECT_FALSE(Url("http://h/\n").parsed().potentially_dangling_markup);
}

TEST(UrlTest, Accessors) {
  Url url("http://[::1]:8080/p?q#r");
  EXPECT_TRUE(url.SchemeIs("http"));
  // The canonical scheme is lower-case and SchemeIs compares exactly, so the argument must be
  // lower-case as well.
  EXPECT_FALSE(url.SchemeIs("HTTP"));
  EXPECT_TRUE(url.IsStandardScheme());
  EXPECT_EQ(url.PortNumber(), 8080);
  EXPECT_EQ(url.EffectivePort(), 8080);
  EXPECT_EQ(url.HostNoBrackets(), "::1");
  // The content leaves out the scheme with its colon, and the fragment with its "#".
  EXPECT_EQ(url.GetContent(), "//[::1]:8080/p?q");
  EXPECT_EQ(Url("https://h/").EffectivePort(), 443);
  // PortNumber reports a port written in the URL, while EffectivePort falls back to the scheme's
  // default. quic-transport has no entry in the default port table, so both give -1.
  EXPECT_EQ(Url("https://h/").PortNumber(), -1);
  EXPECT_EQ(Url("quic-transport://h/").EffectivePort(), -1);
  EXPECT_EQ(Url("javascript:a#b").GetContent(), "a#b");
  EXPECT_FALSE(Url("about:blank").IsStandardScheme());
  EXPECT_EQ(Url("myhost").GetContent(), "");
}

// "localhost" must be the whole last label: "foo.localhost." passes with its trailing dot,
// "localhostx" and "localhost.dock" don't. Upper case passes because the host is lower-cased
// before the test.
TEST(UrlTest, IsLocalhostUrl) {
  const std::pair<const char*, bool> cases[] = {
      {"http://[::1]:8080/", true},    {"http://127.0.0.2/", true},
      {"http://localhost/", true},     {"http://foo.localhost./", true},
      {"http://LOCALHOST/", true},     {"http://localhostx/", false},
      {"http://localhost.dock/", false}, {"http://10.0.0.1/", false},
      {"http://[::2]/", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(IsLocalhostUrl(Url(text)), expected) << text;
  }
}

// Each row changes one component of |base|. New text can't spill into its neighbours: "/" in a
// host and "#" in a query are escaped. A removed host counts as empty, not absent, so "@:8080"
// remains and the URL is invalid.
TEST(UrlTest, WithReplacedParts) {
  Url base("http://user@myhost:8080/a/b?q#r");
  struct Case {
    Parsed::ComponentType type;
    std::optional<std::string> text;
    const char* spec;
    bool valid;
  };
  const Case cases[] = {
      {Parsed::SCHEME, "https", "https://user@myhost:8080/a/b?q#r", true},
      {Parsed::SCHEME, "mailto", "mailto://user@myhost:8080/a/b?q%23r", true},
      {Parsed::HOST, "Other.Host", "http://user@other.host:8080/a/b?q#r",
       true},
      {Parsed::HOST, "a/b", "http://user@a%2Fb:8080/a/b?q#r", false},
      {Parsed::HOST, std::nullopt, "http://user@:8080/a/b?q#r", false},
      {Parsed::PORT, "80", "http://user@myhost/a/b?q#r", true},
      {Parsed::PORT, std::nullopt, "http://user@myhost/a/b?q#r", true},
      {Parsed::USERNAME, std::nullopt, "http://myhost:8080/a/b?q#r", true},
      {Parsed::PATH, "x/../y z", "http://user@myhost:8080/y%20z?q#r", true},
      {Parsed::QUERY, "a#b", "http://user@myhost:8080/a/b?a%23b#r", true},
      {Parsed::QUERY, std::nullopt, "http://user@myhost:8080/a/b#r", true},
      {Parsed::REF, std::nullopt, "http://user@myhost:8080/a/b?q", true},
  };
  for (const auto& c : cases) {
    Replacements replacements;
    if (c.text) {
      replacements.Set(c.type, *c.text);
    } else {
      replacements.Clear(c.type);
    }
    Url replaced = base.WithReplacedParts(replacements);
    EXPECT_EQ(replaced.spec(), c.spec) << c.type;
    EXPECT_EQ(replaced.is_valid(), c.valid) << c.type;
  }

  Replacements path;
  path.SetPath("/x");
  // Replacing a path doesn't turn an invalid URL into a valid one.
  EXPECT_FALSE(Url("bogus").WithReplacedParts(path).is_valid());
  // Here the path is the outer "/a", so "/temporary" is untouched.
  EXPECT_EQ(Url("filesystem:http://h/temporary/a?q")
                .WithReplacedParts(path)
                .spec(),
            "filesystem:http://h/temporary/x?q");
}

}  // namespace
}  // namespace url
