/*
 * Defines the record's constructors, copy operations and destructor out of line. The field-wise
 * constructor stores its arguments unchecked. It takes friendly_name separately, so a caller who
 * wants it equal to name passes the same string twice. Default construction relies on the header's
 * initializers.
 */
#include "net/base/network_interfaces.h"

namespace net {

NetworkInterface::NetworkInterface() = default;

NetworkInterface::NetworkInterface(const std::string& name,
                                   const std::string& friendly_name,
                                   uint32_t interface_index, LinkType type,
                                   const IPAddress& address,
                                   uint32_t prefix_length,
                                   int ip_address_attributes)
    : name(name),
      friendly_name(friendly_name),
      interface_index(interface_index),
      type(type),
      address(address),
      prefix_length(prefix_length),
      ip_address_attributes(ip_address_attributes) {}

NetworkInterface::NetworkInterface(const NetworkInterface&) = default;
NetworkInterface& NetworkInterface::operator=(const NetworkInterface&) =
    default;
NetworkInterface::~NetworkInterface() = default;

}  // namespace net
