/*
 * Checks host, scheme and port canonicalisation, the UTF-8 escaping helpers and the growth limit
 * of the output buffer. Tables of input, expected text and expected verdict run in loops, with a
 * CanonOutput writing into a local string that is then compared. Rejected input has an expected
 * text too, because the canonicalisers still write output when they report failure.
 */
#include "url/url_canon.h"

#include <gtest/gtest.h>

#include <string>

#include "base/test/metrics/histogram_tester.h"

namespace url {
namespace {

// Clears |out| first, so that one string can serve several calls in a row and hold just the last
// host.
CanonHostInfo Host(const std::string& text, std::string* out) {
  out->clear();
  CanonOutput output(out);
  CanonHostInfo info;
  CanonHostVerbose(text, Component(0, static_cast<int32_t>(text.size())),
                   &output, &info);
  return info;
}

TEST(CanonHostTest, Families) {
  struct Case {
    const char* host;
    const char* out;
    HostFamily family;
  };
  const Case cases[] = {
      {"MyHost", "myhost", HostFamily::kNeutral},
      {"0x7f.1", "127.0.0.1", HostFamily::kIPv4},
      {"1.2.3.256", "1.2.3.256", HostFamily::kBroken},
      {"[0:0::1]", "[::1]", HostFamily::kIPv6},
      {"[::1", "[::1", HostFamily::kBroken},
      {"a:b", "a:b", HostFamily::kBroken},
      {"a%zz", "a%25zz", HostFamily::kBroken},
      {"a%2Fb", "a%2Fb", HostFamily::kBroken},
      {"a%41", "aa", HostFamily::kNeutral},
      // Hyphens in the third and fourth places are tolerated.
      {"ab--c.example", "ab--c.example", HostFamily::kNeutral},
      {"\xe2\x98\x83.com", "xn--n3h.com", HostFamily::kNeutral},
      {"\xe2\x98\x83\xff", "%E2%98%83%EF%BF%BD", HostFamily::kBroken},
      // Disallowed by IDNA: the input is written escaped.
      {"a\xe2\x80\xa8" "b", "%61%E2%80%A8%62", HostFamily::kBroken},
  };
  for (const auto& c : cases) {
    std::string out;
    CanonHostInfo info = Host(c.host, &out);
    EXPECT_EQ(out, c.out) << c.host;
    EXPECT_EQ(info.family, c.family) << c.host;
  }
  std::string out;
  // An empty host is reported through an invalid |out_host|, not through a family.
  EXPECT_FALSE(Host("", &out).out_host.is_valid());
}

TEST(CanonHostTest, RecordsNumericLastLabels) {
  // The tester counts only samples recorded after its construction, so it must exist before the
  // first Host() call. Four hosts give three samples: one of them records nothing.
  base::HistogramTester histograms;
  std::string out;
  Host("a.123", &out);
  Host("1.a.0x1f.", &out);
  Host("example.com", &out);
  Host("1.2.3.4.5", &out);  // Five labels: a name, with numbers.
  histograms.ExpectBucketCount("Net.Url.HostSafetyStatus", 1, 2);
  histograms.ExpectBucketCount("Net.Url.HostSafetyStatus", 2, 1);
  histograms.ExpectTotalCount("Net.Url.HostSafetyStatus", 3);
}

TEST(CanonTest, EscapedUtf8) {
  struct Case {
    const char* in;
    const char* out;
    bool valid;
  };
  const Case cases[] = {
      {"\xc3\xa9", "%C3%A9", true},
      {"\xef\xb7\x90", "%EF%BF%BD", false},      // U+FDD0
      {"\xef\xbf\xbe", "%EF%BF%BD", false},      // U+FFFE
      {"\xf0\x9f\x98\x80", "%F0%9F%98%80", true},
      {"\xed\xa0\x80", "%EF%BF%BD", false},      // A surrogate.
  };
  for (const auto& c : cases) {
    std::string out;
    CanonOutput output(&out);
    std::string_view in(c.in);
    size_t i = 0;
    EXPECT_EQ(AppendEscapedUtf8(in, &i, &output), c.valid) << c.out;
    // One escaped U+FFFD, "%EF%BF%BD", is nine characters long. Comparing just that many leaves
    // open what follows the first replacement when a bad sequence has further bytes.
    EXPECT_EQ(out.substr(0, 9), std::string(c.out).substr(0, 9)) << c.out;
  }
  std::string out;
  CanonOutput output(&out);
  // The length 7 takes in the two bytes of U+00E9 and the final '~'.
  AppendInvalidBytes(std::string_view("a b\x7f\xc3\xa9~", 7), &output);
  EXPECT_EQ(out, "a%20b%7F%C3%A9~");
}

TEST(CanonTest, SchemeAndPort) {
  // A bad scheme is still written with its ':', and even an empty one yields ":".
  const struct {
    const char* scheme;
    const char* out;
    bool valid;
  } schemes[] = {
      {"HtTp", "http:", true},
      {"a+b-c.d", "a+b-c.d:", true},
      {"a%b", "a%b:", false},
      {"a b", "a%20b:", false},
      {"", ":", false},
  };
  for (const auto& c : schemes) {
    std::string out;
    CanonOutput output(&out);
    Component scheme;
    std::string_view text(c.scheme);
    EXPECT_EQ(CanonScheme(text, Component(0, static_cast<int32_t>(text.size())),
                          &output, &scheme),
              c.valid)
        << c.scheme;
    EXPECT_EQ(out, c.out);
  }
  // The default port passed below is 80, so "0080" disappears once its zeros are dropped, while
  // "000" keeps one digit and gives ":0". Invalid ports stay in the output as they were typed.
  const struct {
    const char* port;
    const char* out;
    bool valid;
  } ports[] = {
      {"", "", true},      {"80", "", true},         {"0080", "", true},
      {"000", ":0", true}, {"65535", ":65535", true}, {"65536", ":65536", false},
      {"1x", ":1x", false}, {"000000081", ":81", true}, {"123456", ":123456", false},
  };
  for (const auto& c : ports) {
    std::string out;
    CanonOutput output(&out);
    Component port;
    std::string_view text(c.port);
    EXPECT_EQ(CanonPort(text, Component(0, static_cast<int32_t>(text.size())),
                        80, &output, &port),
              c.valid)
        << c.port;
    EXPECT_EQ(out, c.out) << c.port;
  }
}

TEST(CanonTest, OutputRefusesToGrowPastItsLimit) {
  std::string out;
  CanonOutput output(&out);
  EXPECT_TRUE(output.Reserve(100));
  EXPECT_GE(out.capacity(), 100u);
  // A refused reservation must leave the buffer usable: the short append after it still succeeds.
  EXPECT_FALSE(output.Reserve(CanonOutput::kMaxCapacity + 1));
  output.Append("abc");
  EXPECT_EQ(out, "abc");
}

}  // namespace
}  // namespace url
