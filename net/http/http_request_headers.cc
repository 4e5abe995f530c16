/*
 * Keeps request headers as an ordered list in which a name occurs once, ignoring ASCII case.
 * SetHeader is the one method that edits entries, and it checks name and value before touching the
 * list, so readers see entries that passed both checks.
 */
#include "net/http/http_request_headers.h"

#include <algorithm>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "net/http/http_syntax.h"

namespace net {

HttpRequestHeaders::HttpRequestHeaders() = default;
HttpRequestHeaders::HttpRequestHeaders(const HttpRequestHeaders&) = default;
HttpRequestHeaders& HttpRequestHeaders::operator=(const HttpRequestHeaders&) =
    default;
HttpRequestHeaders::~HttpRequestHeaders() = default;

bool HttpRequestHeaders::SetHeader(std::string_view name,
                                   std::string_view value) {
  // Refusing rather than aborting: a value with a line break would inject
  // a header of its own.
  if (!HttpSyntax::IsHttpToken(name)) {
    LOG(ERROR) << "Refusing an HTTP header whose name is not a token";
    return false;
  }
  // The name has passed the token check by now, so it can be logged without breaking the log line;
  // the refused value is left out.
  if (!HttpSyntax::IsAcceptableHeaderValue(value)) {
    LOG(ERROR) << "Refusing a value with NUL, CR or LF for HTTP header "
               << name;
    return false;
  }
  auto it = std::find_if(
      headers_.begin(), headers_.end(), [&](const HeaderEntry& entry) {
        return base::EqualsCaseInsensitiveASCII(entry.key, name);
      });
  // Assigning in place keeps the entry's position in the list.
  if (it != headers_.end()) {
    it->value.assign(value);
  } else {
    headers_.push_back({std::string(name), std::string(value)});
  }
  return true;
}

// Returns a copy, so later changes to the list do not affect it. A header set to an empty value
// gives an empty string, not nullopt.
std::optional<std::string> HttpRequestHeaders::GetHeader(
    std::string_view name) const {
  for (const HeaderEntry& entry : headers_) {
    if (base::EqualsCaseInsensitiveASCII(entry.key, name)) return entry.value;
  }
  return std::nullopt;
}

}  // namespace net
