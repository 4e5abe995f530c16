#include "certificate/test/pem_test_util.h"

#include "base/base64.h"

namespace ondrel::test {

std::string ToPem(const std::string& der) {
  const std::string b64 = base::Base64Encode(der);
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\n";
  return pem + "-----END CERTIFICATE-----\n";
}

}  // namespace ondrel::test
