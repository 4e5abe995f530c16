// Reads certificate lists out of arbitrary bytes under every combination of
// formats, and walks PEM blocks of several types.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/cert/pem_block_reader.h"
#include "net/cert/x509_certificate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int formats = 1; formats <= 7; ++formats) {
    for (const auto& cert :
         net::X509Certificate::ReadCertificateList(data, size, formats)) {
      cert->subject().DisplayName();
    }
  }
  net::PemBlockReader reader;
  reader.Init(std::string_view(reinterpret_cast<const char*>(data), size),
              {"CERTIFICATE", "PKCS7", "PRIVATE KEY"});
  while (reader.Next()) {
  }
  return 0;
}
