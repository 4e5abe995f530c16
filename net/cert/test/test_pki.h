// The files of the test PKI that the build makes with the openssl tool
// (testdata/make_test_pki.sh). Only for net_cert_unittests, which is given
// NET_CERT_TEST_PKI_DIR.

#ifndef NET_CERT_TEST_TEST_PKI_H_
#define NET_CERT_TEST_TEST_PKI_H_

#include <string>
#include <string_view>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"

namespace net::test {

// The bytes of |name| ("leaf_p256.der", "chain.pem"); a missing file is a
// fatal test error.
inline std::string ReadTestPkiFile(std::string_view name) {
  std::string contents;
  CHECK(base::ReadFileToString(
      base::FilePath(NET_CERT_TEST_PKI_DIR).Append(name), &contents))
      << name;
  return contents;
}

}  // namespace net::test

#endif  // NET_CERT_TEST_TEST_PKI_H_
