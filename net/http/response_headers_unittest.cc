/*
 * Checks how a raw header block, a status line followed by header lines with NUL bytes between
 * them, is normalised and parsed. The tests build ResponseHeaders from a string or a pickle and
 * compare the status line, code, version, raw form and parsed entries with literal expectations.
 * Literals with embedded NULs carry an explicit length, because conversion from a plain C string
 * would stop at the first NUL.
 */
#include "net/http/response_headers.h"

#include <string>
#include <vector>

#include "base/pickle.h"
#include "gtest/gtest.h"

namespace net {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries EntriesOf(const ResponseHeaders& headers) {
  Entries entries;
  for (const auto& [name, value] : headers.ParsedEntries()) {
    entries.emplace_back(name, value);
  }
  return entries;
}

// The version packs the major number above the low 16 bits, so 1.1 is 0x10001 and 0.9 is 0x9.
// Versions 1.5 and 3.0 come out as 1.1, an unreadable one as 1.0, and 0.9 survives without header
// lines but becomes 1.0 when "A: b" follows. A missing or non-numeric code gives 200, and an
// oversized one stops at the largest int while its text is kept.
TEST(ResponseHeadersTest, StatusLineNormalisation) {
  struct Case {
    std::string raw;
    const char* status_line;
    int code;
    uint32_t version;
  } cases[] = {
      {"HTTP/1.1 404 Not Found  ", "HTTP/1.1 404 Not Found", 404, 0x10001},
      {"HTTP/1.1", "HTTP/1.1 200 OK", 200, 0x10001},
      {"HTTP/1.1 abc", "HTTP/1.1 200", 200, 0x10001},
      {"xyz", "HTTP/1.0 200 OK", 200, 0x10000},
      {"http/1.0   301   Moved", "HTTP/1.0 301 Moved", 301, 0x10000},
      {"HTTP/2.0 204", "HTTP/2.0 204", 204, 0x20000},
      {"HTTP/1.5 200 OK", "HTTP/1.1 200 OK", 200, 0x10001},
      {"HTTP/3.0 200 OK", "HTTP/1.1 200 OK", 200, 0x10001},
      {"HTTP/0.9 200 OK", "HTTP/0.9 200 OK", 200, 0x9},
      {std::string("HTTP/0.9 200 OK\0A: b\0", 22), "HTTP/1.0 200 OK", 200,
       0x10000},
      {"HTTP/1.", "HTTP/1.0 200 OK", 200, 0x10000},
      {"HTTP/", "HTTP/1.0 200 OK", 200, 0x10000},
      {"HTTP/1.1 99999999999999 Big", "HTTP/1.1 99999999999999 Big", 2147483647,
       0x10001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    auto headers_ref = base::MakeRefCounted<ResponseHeaders>(c.raw);
    const ResponseHeaders& headers = *headers_ref;
    EXPECT_EQ(c.status_line, headers.GetStatusLine());
    EXPECT_EQ(c.code, headers.response_code());
    EXPECT_EQ(c.version, headers.http_version());
    const std::string& raw = headers.raw_headers();
    // The assertion ends the test for a shorter string, which the indexing below could not handle.
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ('\0', raw[raw.size() - 1]);
    EXPECT_EQ('\0', raw[raw.size() - 2]);
  }
}

// An empty name marks a further value of the header above it, so "a,,b" gives three entries, the
// middle one empty. Set-Cookie and Location keep their commas.
TEST(ResponseHeadersTest, HeaderValuesAreSplitUnlessNonCoalescing) {
  const char kRaw[] =
      "HTTP/1.1 200 OK\0"
      "Cache-Control: no-cache, no-store\0"
      "Set-Cookie: a=1, b=2\0"
      "X-List: a,,b\0"
      "X-Empty:\0"
      " continuation: skipped\0"
      "bad name: skipped\0"
      "Location: http://x/?a,b\0";
  // The subtraction drops the terminator that the language adds; the NUL written after the last
  // header stays.
  auto headers_ref = base::MakeRefCounted<ResponseHeaders>(
      std::string_view(kRaw, sizeof(kRaw) - 1));
  const ResponseHeaders& headers = *headers_ref;
  Entries expected = {
      {"Cache-Control", "no-cache"},
      {"", "no-store"},
      {"Set-Cookie", "a=1, b=2"},
      {"X-List", "a"},
      {"", ""},
      {"", "b"},
      {"X-Empty", ""},
      {"Location", "http://x/?a,b"},
  };
  EXPECT_EQ(expected, EntriesOf(headers));
  std::vector<std::string_view> cache = headers.GetValues("cache-control");
  EXPECT_EQ((std::vector<std::string_view>{"no-cache", "no-store"}), cache);
  EXPECT_TRUE(headers.GetValues("Missing").empty());
}

TEST(ResponseHeadersTest, RawFormEndsInTwoNuls) {
  // Fifteen characters gain two NULs to make 17; the input of 22 that already ends in two is
  // unchanged.
  EXPECT_EQ(
      std::string("HTTP/1.1 200 OK\0\0", 17),
      base::MakeRefCounted<ResponseHeaders>("HTTP/1.1 200 OK")->raw_headers());
  EXPECT_EQ(std::string("HTTP/1.1 200 OK\0A: b\0\0", 22),
            base::MakeRefCounted<ResponseHeaders>(
                std::string("HTTP/1.1 200 OK\0A: b", 20))
                ->raw_headers());
  EXPECT_EQ(std::string("HTTP/1.1 200 OK\0A: b\0\0", 22),
            base::MakeRefCounted<ResponseHeaders>(
                std::string("HTTP/1.1 200 OK\0A: b\0\0", 22))
                ->raw_headers());
}

TEST(ResponseHeadersTest, FromPickle) {
  base::Pickle pickle;
  // The length 33 counts the literal's own terminator, so the pickled block ends in two NULs.
  pickle.WriteString(std::string("HTTP/1.1 301 Moved\0Location: /x\0", 33));
  base::PickleIterator iterator(pickle);
  auto headers = base::MakeRefCounted<ResponseHeaders>(&iterator);
  EXPECT_EQ(301, headers->response_code());
  EXPECT_EQ((std::vector<std::string_view>{"/x"}),
            headers->GetValues("location"));

  // A string whose length runs past the data.
  base::Pickle truncated;
  // The reader takes 1000 as the length of a string, but no bytes follow it.
  truncated.WriteInt(1000);
  base::PickleIterator bad(truncated);
  auto empty = base::MakeRefCounted<ResponseHeaders>(&bad);
  EXPECT_EQ(-1, empty->response_code());
  EXPECT_TRUE(empty->raw_headers().empty());
  EXPECT_TRUE(empty->ParsedEntries().empty());
}

}  // namespace
}  // namespace net
