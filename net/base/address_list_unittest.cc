/*
 * Checks the canonical name before and after aliases are set, and that EventParams() keeps the
 * endpoints in order and writes IPv6 ones in brackets.
 */
#include "net/base/address_list.h"

#include "gtest/gtest.h"
#include "net/test/ip_literal_for_test.h"

namespace net {
namespace {

TEST(AddressListTest, CanonicalNameAndEventParams) {
  AddressList list(IPEndPoint(IPFromLiteral("10.0.0.1"), 80));
  EXPECT_EQ("", list.CanonicalNameOf());
  list.endpoints().push_back(IPEndPoint(IPFromLiteral("::1"), 443));
  list.set_dns_aliases({"canonical.example", "alias.example"});
  EXPECT_EQ("canonical.example", list.CanonicalNameOf());

  base::Value::Dict params = list.EventParams();
  const base::Value::List* addresses = params.FindList("address_list");
  // Fatal, unlike the EXPECT checks, because the lines below dereference the pointer and index the
  // list.
  ASSERT_TRUE(addresses);
  ASSERT_EQ(2u, addresses->size());
  EXPECT_EQ("10.0.0.1:80", (*addresses)[0].GetString());
  EXPECT_EQ("[::1]:443", (*addresses)[1].GetString());
  EXPECT_EQ("canonical.example", *params.FindString("canonical_name"));
}

}  // namespace
}  // namespace net
