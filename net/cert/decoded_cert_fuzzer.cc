// Parses arbitrary bytes as a certificate, with and without tolerance for
// invalid serial numbers, and walks the parsed extensions.

#include <cstddef>
#include <cstdint>

#include "net/cert/cert_issue_list.h"
#include "net/cert/decoded_cert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool allow_invalid_serial : {false, true}) {
    net::CertParseOptions options;
    options.allow_invalid_serial_numbers = allow_invalid_serial;
    net::CertIssueList issues;
    base::scoped_refptr<net::DecodedCert> cert =
        net::DecodedCert::CreateFromStaticBytes(data, size, options, &issues);
    if (!cert) {
      continue;
    }
    cert->IsSelfIssued();
    for (const auto& [oid, entry] : cert->extensions()) {
      net::ExtensionEntry found;
      cert->FindExtension(oid, &found);
      std::vector<net::DerSpan> policies;
      net::ParseCertPoliciesValue(entry.value, true, &policies, nullptr);
    }
  }
  return 0;
}
