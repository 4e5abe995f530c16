// How a load ended, as a network service reports it (carried as a pickle).
#ifndef SERVICES_NETWORK_PUBLIC_CPP_LOAD_COMPLETION_STATUS_H_
#define SERVICES_NETWORK_PUBLIC_CPP_LOAD_COMPLETION_STATUS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "base/time/time.h"
#include "net/base/proxy_endpoint.h"
#include "net/url_request/tls_connection_info.h"

namespace network {

// A finer reason for the end: a kind 0 to 24 (24: none), a parameter and a
// reason 0 to 3 (3: none).
struct LoadDetailStatus {
  int32_t kind = 24;
  std::string parameter;
  int32_t reason = 3;

  bool operator==(const LoadDetailStatus& other) const = default;
};

struct LoadCompletionStatus {
  LoadCompletionStatus();
  LoadCompletionStatus(const LoadCompletionStatus&);
  LoadCompletionStatus& operator=(const LoadCompletionStatus&);
  ~LoadCompletionStatus();

  int32_t error_code = 0;  // A network error number; 0 for success.
  int32_t extended_error_code = 0;
  bool completion_flag = false;
  base::TimeTicks completion_time;
  int64_t encoded_data_length = 0;
  int64_t encoded_body_length = 0;
  // The body length the service announces; the loader checks what arrived
  // against it.
  int64_t decoded_body_length = 0;
  std::optional<LoadDetailStatus> detail;
  int32_t enum_9 = 0;  // 0 to 9.
  std::optional<net::TlsConnectionInfo> tls_info;
  std::optional<int32_t> enum_11;  // 0 to 4.
  bool flag_12 = false;
  net::ProxyEndpoint proxy;
  int32_t value_14 = 0;
  bool flag_15 = false;
  bool flag_16 = false;
};

}  // namespace network

#endif  // SERVICES_NETWORK_PUBLIC_CPP_LOAD_COMPLETION_STATUS_H_
