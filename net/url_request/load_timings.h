// When each phase of loading a request happened.

#ifndef NET_URL_REQUEST_LOAD_TIMINGS_H_
#define NET_URL_REQUEST_LOAD_TIMINGS_H_

#include <cstdint>

#include "base/time/time.h"

namespace net {

struct ConnectTimings {
  base::TimeTicks dns_start;
  base::TimeTicks dns_end;
  base::TimeTicks connect_start;
  base::TimeTicks connect_end;
  base::TimeTicks ssl_start;
  base::TimeTicks ssl_end;
};

struct LoadTimings {
  bool socket_reused = false;
  // The log source of the socket; 0 is the invalid source.
  uint32_t socket_log_id = 0;
  base::Time request_start_time;
  base::TimeTicks request_start;
  base::TimeTicks proxy_resolve_start;
  base::TimeTicks proxy_resolve_end;
  ConnectTimings connect_timing;
  base::TimeTicks send_start;
  base::TimeTicks send_end;
  base::TimeTicks receive_headers_start;
  base::TimeTicks receive_headers_end;
  base::TimeTicks push_start;
  base::TimeTicks push_end;
};

}  // namespace net

#endif  // NET_URL_REQUEST_LOAD_TIMINGS_H_
