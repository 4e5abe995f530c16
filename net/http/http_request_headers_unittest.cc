/*
 * Checks that setting a header again replaces its value in place, and that refused input leaves an
 * existing entry as it was.
 */
#include "net/http/http_request_headers.h"

#include <string>

#include "gtest/gtest.h"

namespace net {
namespace {

TEST(HttpRequestHeadersTest, SetHeaderReplacesIgnoringCase) {
  HttpRequestHeaders headers;
  EXPECT_TRUE(headers.empty());
  EXPECT_TRUE(headers.SetHeader("Content-Type", "text/plain"));
  EXPECT_TRUE(headers.SetHeader("Accept", "*/*"));
  EXPECT_TRUE(headers.SetHeader("content-type", "application/json"));
  ASSERT_EQ(2u, headers.headers().size());
  EXPECT_EQ("Content-Type", headers.headers()[0].key);
  EXPECT_EQ("application/json", headers.headers()[0].value);
  EXPECT_EQ("Accept", headers.headers()[1].key);
  EXPECT_EQ("application/json", headers.GetHeader("CONTENT-TYPE"));
  EXPECT_FALSE(headers.GetHeader("Missing"));
}

TEST(HttpRequestHeadersTest, InvalidNamesAndValuesAreRefused) {
  // The NUL case passes its length of 4 explicitly; built from the literal alone, the string would
  // end at "ab" and be accepted.
  struct Case {
    std::string name;
    std::string value;
  } cases[] = {
      {"X-Serial", "abc\r\nX-Injected: 1"},
      {"X-Serial", "abc\n"},
      {"X-Serial", std::string("ab\0c", 4)},
      {"", "value"},
      {"Bad Name", "value"},
      {"Bad:Name", "value"},
      {"X\r\nInjected", "value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequestHeaders headers;
    // With one entry present, a wrongly accepted "X-Serial" row would overwrite "old" and a
    // wrongly accepted new name would raise the size to 2.
    ASSERT_TRUE(headers.SetHeader("X-Serial", "old"));
    EXPECT_FALSE(headers.SetHeader(c.name, c.value));
    ASSERT_EQ(1u, headers.headers().size());
    EXPECT_EQ("old", headers.headers()[0].value);
  }
}

}  // namespace
}  // namespace net
