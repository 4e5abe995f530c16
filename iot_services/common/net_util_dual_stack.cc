/*
 * Learns whether one IPv6 wildcard listener also occupies the IPv4 side of its port, by listening
 * on IPv6 and then trying the same port on IPv4. A false return means the probe got no answer, and
 * the caller's flag is then left as it was.
 */
#include "base/logging.h"
#include "iot_services/common/net_util_impl.h"
#include "net/base/net_errors.h"
#include "net/log/net_log_source.h"
#include "net/socket/tcp_server_socket.h"

namespace ondrel {
namespace {

constexpr int kProbeBacklog = 10;

}  // namespace

bool NetUtilImpl::ProbeDualStack(bool* dual_stack) {
  // The probe listens on a port the kernel chooses: a fixed port that
  // another program happens to hold would give a wrong answer.
  net::TCPServerSocket ipv6_socket(nullptr, net::NetLogSource());
  if (ipv6_socket.ListenWithAddressAndPort(
          net::IPAddress::IPv6AllZeros().ToString(), 0, kProbeBacklog) !=
      net::OK) {
    LOG(INFO) << "IPv6 socket failed. Platform doesn't support IPv6";
    return false;
  }
  net::IPEndPoint ipv6_endpoint;
  if (ipv6_socket.GetLocalAddress(&ipv6_endpoint) != net::OK) {
    LOG(INFO) << "IPv6 socket failed. Platform doesn't support IPv6";
    return false;
  }
  // The IPv6 socket must still be listening here, because the answer comes from whether the two
  // sockets collide. Only the address-in-use error counts as a collision; other errors say nothing
  // about dual-stack.
  net::TCPServerSocket ipv4_socket(nullptr, net::NetLogSource());
  int result = ipv4_socket.ListenWithAddressAndPort(
      net::IPAddress::IPv4AllZeros().ToString(), ipv6_endpoint.port(),
      kProbeBacklog);
  if (result == net::ERR_ADDRESS_IN_USE) {
    LOG(INFO) << "Platform supports dual-stack";
    *dual_stack = true;
    return true;
  }
  if (result == net::OK) {
    LOG(INFO) << "IPv4 socket success. Platform doesn't support dual-stack";
    *dual_stack = false;
    return true;
  }
  LOG(INFO) << "Ipv4 socket failed.";
  return false;
}

}  // namespace ondrel
