// Parses GeneralNames and nameConstraints from arbitrary bytes and checks
// the names against the constraints.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/cert/cert_issue_list.h"
#include "net/cert/general_names.h"
#include "net/cert/name_constraints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) {
    return 0;
  }
  // The first byte splits the rest into constraints and names and picks
  // the criticality.
  const bool critical = data[0] & 1;
  const size_t rest = size - 1;
  const size_t split = rest == 0 ? 0 : data[0] % (rest + 1);
  const net::DerSpan constraints_der(data + 1, split);
  const net::DerSpan names_der(data + 1 + split, rest - split);

  net::CertIssueList issues;
  std::unique_ptr<net::NameConstraintSet> constraints =
      net::NameConstraintSet::Create(constraints_der, critical, &issues);
  std::unique_ptr<net::GeneralNameSet> names =
      net::GeneralNameSet::FromTlv(names_der, &issues);
  if (!names) {
    names = net::GeneralNameSet::FromValue(names_der, &issues);
  }
  if (constraints) {
    constraints->CheckCertificate(names_der, names.get(), &issues);
    constraints->CheckCertificate(names_der, nullptr, &issues);
  }
  return 0;
}
