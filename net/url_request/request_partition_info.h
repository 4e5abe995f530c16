// The keys that partition a request's caches and cookies.

#ifndef NET_URL_REQUEST_REQUEST_PARTITION_INFO_H_
#define NET_URL_REQUEST_REQUEST_PARTITION_INFO_H_

#include <optional>
#include <set>

#include "url/origin.h"
#include "url/site_identity.h"

namespace net {

struct NetworkPartitionKey {
  NetworkPartitionKey();
  ~NetworkPartitionKey();

  std::optional<url::SiteIdentity> top_frame_site;
  std::optional<url::SiteIdentity> frame_site;
};

// The origins and the sites in the key are separate fields; setting one leaves the other as it
// was.
struct RequestPartitionInfo {
  RequestPartitionInfo();
  ~RequestPartitionInfo();

  int request_kind = 0;
  std::optional<url::Origin> top_frame_origin;
  std::optional<url::Origin> frame_origin;
  NetworkPartitionKey network_partition_key;
  url::CookieSiteContext site_for_cookies;
  // An absent set and an empty one are different values, so test has_value() before looking at the
  // contents.
  std::optional<std::set<url::SiteIdentity>> party_context;
};

}  // namespace net

#endif  // NET_URL_REQUEST_REQUEST_PARTITION_INFO_H_
