// An ordered list of HTTP request headers with validated names and values.

#ifndef NET_HTTP_HTTP_REQUEST_HEADERS_H_
#define NET_HTTP_HTTP_REQUEST_HEADERS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

class HttpRequestHeaders {
 public:
  struct HeaderEntry {
    std::string key;
    std::string value;
  };

  HttpRequestHeaders();
  HttpRequestHeaders(const HttpRequestHeaders&);
  HttpRequestHeaders& operator=(const HttpRequestHeaders&);
  ~HttpRequestHeaders();

  // Replaces the value of the header with this name (ignoring ASCII case;
  // the first spelling is kept) or appends a new one. A name that is not a
  // token or a value holding NUL, CR or LF is refused: an ERROR record,
  // false, and the list unchanged.
  bool SetHeader(std::string_view name, std::string_view value);

  std::optional<std::string> GetHeader(std::string_view name) const;
  const std::vector<HeaderEntry>& headers() const { return headers_; }
  bool empty() const { return headers_.empty(); }

 private:
  std::vector<HeaderEntry> headers_;
};

}  // namespace net

#endif  // NET_HTTP_HTTP_REQUEST_HEADERS_H_
