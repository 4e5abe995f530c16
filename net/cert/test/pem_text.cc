/*
 * Builds one PEM block by cutting the base64 text into lines; empty data gives only the BEGIN and
 * END lines.
 */
#include "net/cert/test/pem_text.h"

#include "base/base64.h"

namespace net::test {

std::string PemBlock(std::string_view type, std::string_view data) {
  const std::string base64 = base::Base64Encode(data);
  std::string text = "-----BEGIN " + std::string(type) + "-----\n";
  for (size_t i = 0; i < base64.size(); i += 64) {
    text += base64.substr(i, 64) + "\n";
  }
  return text + "-----END " + std::string(type) + "-----\n";
}

}  // namespace net::test
