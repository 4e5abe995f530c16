// Addresses from literals in tests, failing the test on a bad literal.

#ifndef NET_TEST_IP_LITERAL_FOR_TEST_H_
#define NET_TEST_IP_LITERAL_FOR_TEST_H_

#include <string_view>

#include "net/base/ip_address.h"

namespace net {

IPAddress IPFromLiteral(std::string_view text);

}  // namespace net

#endif  // NET_TEST_IP_LITERAL_FOR_TEST_H_
