// A parsed HTTP response head: the normalised status line and the header
// lines, values of coalescing headers split at commas.

#ifndef NET_HTTP_RESPONSE_HEADERS_H_
#define NET_HTTP_RESPONSE_HEADERS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/memory/ref_counted.h"

namespace base {
class PickleIterator;
}

namespace net {

class ResponseHeaders : public base::RefCountedThreadSafe<ResponseHeaders> {
 public:
  // |raw_input| holds the status line and the header lines, each ended by
  // a NUL byte.
  explicit ResponseHeaders(std::string_view raw_input);
  // Reads the raw form as one pickled string; an unreadable string leaves
  // the headers empty (no status line, response code -1).
  explicit ResponseHeaders(base::PickleIterator* iterator);
  ResponseHeaders(const ResponseHeaders&) = delete;
  ResponseHeaders& operator=(const ResponseHeaders&) = delete;

  // -1 until parsed.
  int response_code() const { return response_code_; }
  // Major version in the high 16 bits, minor in the low 16 bits.
  uint32_t http_version() const { return http_version_; }
  // The normalised status line, e.g. "HTTP/1.1 200 OK".
  std::string_view GetStatusLine() const;
  // The status line, a NUL, each header line and a NUL, and a final NUL.
  const std::string& raw_headers() const { return raw_headers_; }

  // The parsed entries in order: one per value, later values of a split
  // header with an empty name (a continuation of the entry before).
  std::vector<std::pair<std::string_view, std::string_view>> ParsedEntries()
      const;
  // Every value of the header |name| (ASCII case ignored), in order.
  std::vector<std::string_view> GetValues(std::string_view name) const;

 private:
  friend class base::RefCountedThreadSafe<ResponseHeaders>;
  ~ResponseHeaders();

  struct ParsedHeader {
    size_t name_begin, name_end;
    size_t value_begin, value_end;
    bool is_continuation() const { return name_begin == name_end; }
  };

  void Parse(std::string_view raw_input);
  void AddHeader(size_t name_begin, size_t name_end, std::string_view value,
                 size_t value_begin);

  std::vector<ParsedHeader> parsed_;
  std::string raw_headers_;
  int response_code_ = -1;
  uint32_t http_version_ = 0;
};

// Writes the normalised form of |status_line| to |out| and returns the
// response code and the version chosen.
int NormalizeStatusLine(std::string_view status_line, bool has_headers,
                        std::string* out, uint32_t* http_version);

}  // namespace net

#endif  // NET_HTTP_RESPONSE_HEADERS_H_
