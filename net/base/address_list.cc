/*
 * Holds endpoints with their DNS aliases and turns both into log parameters, where
 * "canonical_name" is set even when there is no alias.
 */
#include "net/base/address_list.h"

#include "base/no_destructor.h"

namespace net {

AddressList::AddressList() = default;
AddressList::AddressList(const IPEndPoint& endpoint) : endpoints_{endpoint} {}
AddressList::AddressList(const AddressList&) = default;
AddressList& AddressList::operator=(const AddressList&) = default;
AddressList::~AddressList() = default;

const std::string& AddressList::CanonicalNameOf() const {
  // The function returns a reference, so the empty result must be an object that outlives the
  // call.
  static const base::NoDestructor<std::string> kEmpty;
  return dns_aliases_.empty() ? *kEmpty : dns_aliases_.front();
}

base::Value::Dict AddressList::EventParams() const {
  base::Value::List list;
  for (const IPEndPoint& endpoint : endpoints_)
    list.Append(endpoint.ToString());
  base::Value::Dict params;
  params.Set("address_list", std::move(list));
  params.Set("canonical_name", CanonicalNameOf());
  return params;
}

}  // namespace net
