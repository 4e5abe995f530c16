// Small helpers that encode DER for tests, over the library's DER builder.
// They encode whatever they are given, so tests can also make malformed
// structures by passing raw bytes where a well-formed element would go.

#ifndef NET_CERT_TEST_DER_BUILDER_H_
#define NET_CERT_TEST_DER_BUILDER_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "net/cert/der_span.h"
#include "net/cert/der_tag.h"
#include "net/cert/der_time.h"

namespace net::test {

// Bytes from hexadecimal text; spaces are skipped. Bad hex is a fatal test
// error.
std::string HexToBytes(std::string_view hex);

inline DerSpan AsDer(const std::string& bytes) { return DerSpan(bytes); }

// One element with |tag| (any class, constructed bit, high numbers too).
std::string Tlv(DerTag tag, std::string_view contents);
// |parts| concatenated.
std::string Concat(std::initializer_list<std::string_view> parts);
// A SEQUENCE of |elements| in the given order.
std::string Sequence(std::initializer_list<std::string_view> elements);
// A SET of |elements| in the given order (not sorted).
std::string Set(std::initializer_list<std::string_view> elements);
std::string Oid(DerSpan contents);
std::string Integer(uint64_t value);
std::string Boolean(bool value);
std::string Null();
std::string OctetString(std::string_view contents);
// A BIT STRING with no unused bits.
std::string BitString(std::string_view data);
std::string UtcTime(const DerTime& time);
std::string GeneralizedTime(const DerTime& time);

// One attribute of a Name.
struct NameAttribute {
  DerSpan type;
  DerTag value_tag;
  std::string value;
};
using NameRdn = std::vector<NameAttribute>;

// The contents of a Name SEQUENCE; each RDN's attributes in the given
// order.
std::string NameValue(const std::vector<NameRdn>& rdns);
// The Name SEQUENCE.
std::string Name(const std::vector<NameRdn>& rdns);
// A Name of one commonName.
std::string CommonNameName(std::string_view common_name,
                           DerTag value_tag = kDerUtf8String);

}  // namespace net::test

#endif  // NET_CERT_TEST_DER_BUILDER_H_
