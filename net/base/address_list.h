// An ordered list of endpoints and the DNS aliases of the name they came
// from (the first alias is the canonical name).

#ifndef NET_BASE_ADDRESS_LIST_H_
#define NET_BASE_ADDRESS_LIST_H_

#include <string>
#include <vector>

#include "base/values.h"
#include "net/base/ip_endpoint.h"

namespace net {

class AddressList {
 public:
  AddressList();
  explicit AddressList(const IPEndPoint& endpoint);
  AddressList(const AddressList&);
  AddressList& operator=(const AddressList&);
  ~AddressList();

  // The first alias, or an empty string.
  const std::string& CanonicalNameOf() const;

  // {"address_list": [endpoint texts], "canonical_name": name}.
  base::Value::Dict EventParams() const;

  const std::vector<IPEndPoint>& endpoints() const { return endpoints_; }
  std::vector<IPEndPoint>& endpoints() { return endpoints_; }
  const std::vector<std::string>& dns_aliases() const { return dns_aliases_; }
  void set_dns_aliases(std::vector<std::string> aliases) {
    dns_aliases_ = std::move(aliases);
  }
  size_t size() const { return endpoints_.size(); }
  bool empty() const { return endpoints_.empty(); }
  const IPEndPoint& operator[](size_t i) const { return endpoints_[i]; }
  const IPEndPoint& front() const { return endpoints_.front(); }

 private:
  std::vector<IPEndPoint> endpoints_;
  std::vector<std::string> dns_aliases_;
};

}  // namespace net

#endif  // NET_BASE_ADDRESS_LIST_H_
