// Parses, converts, normalizes and compares Names made of arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/cert/cert_issue_list.h"
#include "net/cert/distinguished_name.h"
#include "net/cert/name_matching.h"
#include "net/cert/name_normalization.h"

// Results are ignored, as arbitrary bytes may fail at any step; what matters is that nothing
// crashes or trips a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const net::DerSpan input(data, size);
  net::RdnSequence rdns;
  if (net::ParseNameTlv(input, &rdns)) {
    for (const net::Rdn& rdn : rdns) {
      for (const net::RdnAttribute& attribute : rdn) {
        std::string text;
        attribute.ToText(&text);
        attribute.ToTextWithMode(net::PrintableStringMode::kRaw, &text);
        attribute.ToTextRaw(&text);
      }
    }
  }

  net::CertIssueList issues;
  std::string normalized;
  // ParseNameTlv() takes a complete Name element, while this call and the next read the same bytes
  // as Name contents.
  net::NormalizeNameValue(input, &normalized, &issues);
  bool found = false;
  net::NameHasEmailAttribute(input, &found);

  // Compare the two halves both ways.
  const net::DerSpan first(data, size / 2);
  // The second half takes the odd byte: 5 bytes split into 2 and 3.
  const net::DerSpan second(data + size / 2, size - size / 2);
  net::CompareNames(first, second, net::NameMatchMode::kExact);
  net::NameIsWithinSubtree(first, second);
  net::NameIsWithinSubtree(second, first);
  return 0;
}
