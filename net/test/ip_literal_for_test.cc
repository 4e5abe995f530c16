/*
 * Parses test addresses; a bad literal fails the test without stopping it.
 */
#include "net/test/ip_literal_for_test.h"

#include "gtest/gtest.h"

namespace net {

IPAddress IPFromLiteral(std::string_view text) {
  IPAddress address;
  EXPECT_TRUE(address.AssignFromIPLiteral(text)) << text;
  return address;
}

}  // namespace net
