#ifndef CERTIFICATE_TEST_PEM_TEST_UTIL_H_
#define CERTIFICATE_TEST_PEM_TEST_UTIL_H_

#include <string>

namespace ondrel::test {

// |der| as one PEM CERTIFICATE block with 64-character lines, ending in a
// line feed.
std::string ToPem(const std::string& der);

}  // namespace ondrel::test

#endif  // CERTIFICATE_TEST_PEM_TEST_UTIL_H_
