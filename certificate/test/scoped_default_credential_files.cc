/*
 * Redirects the default credential paths with path service overrides, which are process-wide, and
 * removes them on destruction.
 */
#include "certificate/test/scoped_default_credential_files.h"

#include "base/check.h"
#include "base/path_service.h"
#include "certificate/credential_files.h"
#include "service_base/factory_path.h"

namespace ondrel::test {

ScopedDefaultCredentialFiles::~ScopedDefaultCredentialFiles() {
  base::PathService::RemoveOverrideForTests(DIR_FACTORY);
  base::PathService::RemoveOverrideForTests(FILE_CLIENT_CERT_CHAIN);
}

void ScopedDefaultCredentialFiles::PointAt(const base::FilePath& dir) {
  const base::FilePath chain = dir.Append("cert_chain.pem");
  // Both lookups of factory files below depend on this override; made earlier, they would not give
  // paths under |dir|. The chain is overridden as a whole file path.
  CHECK(base::PathService::Override(DIR_FACTORY, dir));
  CHECK(base::PathService::Override(FILE_CLIENT_CERT_CHAIN, chain));
  client_cert = GetFactoryFilePath(kClientCertFileName).value();
  client_privkey = GetFactoryFilePath(kClientPrivKeyFileName).value();
  client_cert_chain = chain.value();
}

}  // namespace ondrel::test
