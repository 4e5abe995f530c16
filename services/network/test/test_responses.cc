/*
 * Builds response heads and completion statuses from a few values and leaves the members it does
 * not set at their defaults.
 */
#include "services/network/test/test_responses.h"

#include "base/memory/scoped_refptr.h"
#include "net/http/response_headers.h"

namespace network::test {

mojom::ResponseHeadPtr MakeResponseHead(
    const std::string& status_line,
    const std::vector<std::string>& header_lines) {
  mojom::ResponseHeadPtr head = mojom::ResponseHead::New();
  if (!status_line.empty()) {
    // The headers object takes its lines separated by NULs and ended by an empty one: "HTTP/1.1
    // 200 OK", NUL, "A: b", NUL, NUL.
    std::string raw = status_line;
    raw.push_back('\0');
    for (const std::string& line : header_lines) {
      raw += line;
      raw.push_back('\0');
    }
    raw.push_back('\0');
    head->headers = base::MakeRefCounted<net::ResponseHeaders>(raw);
  }
  head->via = mojom::ResponseVia::New();
  return head;
}

LoadCompletionStatus MakeCompletion(int error, int64_t body_length) {
  LoadCompletionStatus status;
  status.error_code = error;
  status.decoded_body_length = body_length;
  return status;
}

}  // namespace network::test
