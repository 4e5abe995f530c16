/*
 * Wraps DER bytes as PEM text through the net test helper.
 */
#include "certificate/test/pem_test_util.h"

#include "net/cert/test/pem_text.h"

namespace ondrel::test {

std::string ToPem(const std::string& der) {
  return net::test::PemBlock("CERTIFICATE", der);
}

}  // namespace ondrel::test
