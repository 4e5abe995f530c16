// A validated (scheme, host, port) triple.

#ifndef URL_ORIGIN_TUPLE_H_
#define URL_ORIGIN_TUPLE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "url/url.h"

namespace url {

class OriginTuple {
 public:
  // Whether the host still has to be checked for canonical form.
  enum class Policy { kCheckCanonicalization, kDoNotCheck };

  // Invalid.
  OriginTuple();
  OriginTuple(std::string_view scheme, std::string_view host, uint16_t port,
              Policy policy);
  // Invalid for an invalid URL; no canonical-form check.
  explicit OriginTuple(const Url& url);

  static bool IsValidInput(std::string_view scheme, std::string_view host,
                           uint16_t port, Policy policy);

  bool IsValid() const { return !scheme_.empty(); }
  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }

  // "scheme://host[:port]", the port only when it is not the default one.
  std::string Serialize() const;
  // The serialisation plus "/" as a Url.
  Url GetURL() const;

  bool operator==(const OriginTuple& other) const {
    return port_ == other.port_ && scheme_ == other.scheme_ &&
           host_ == other.host_;
  }
  // Port, then scheme, then host.
  bool operator<(const OriginTuple& other) const;

 private:
  std::string scheme_;
  std::string host_;
  uint16_t port_ = 0;
};

}  // namespace url

#endif  // URL_ORIGIN_TUPLE_H_
