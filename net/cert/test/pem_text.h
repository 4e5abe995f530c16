// PEM text for tests.

#ifndef NET_CERT_TEST_PEM_TEXT_H_
#define NET_CERT_TEST_PEM_TEXT_H_

#include <string>
#include <string_view>

namespace net::test {

// |data| as one PEM block of |type| with 64-character lines, ending in a
// line feed.
std::string PemBlock(std::string_view type, std::string_view data);

}  // namespace net::test

#endif  // NET_CERT_TEST_PEM_TEXT_H_
