// Points the credential readers' default files into a test's directory:
// the factory partition (certificate and key) and the chain file.

#ifndef CERTIFICATE_TEST_SCOPED_DEFAULT_CREDENTIAL_FILES_H_
#define CERTIFICATE_TEST_SCOPED_DEFAULT_CREDENTIAL_FILES_H_

#include <string>

#include "base/files/file_path.h"

namespace ondrel::test {

class ScopedDefaultCredentialFiles {
 public:
  ScopedDefaultCredentialFiles() = default;
  ScopedDefaultCredentialFiles(const ScopedDefaultCredentialFiles&) = delete;
  ScopedDefaultCredentialFiles& operator=(const ScopedDefaultCredentialFiles&) =
      delete;
  // Restores the built-in defaults.
  ~ScopedDefaultCredentialFiles();

  // From now on the defaults are |dir|/client.crt, |dir|/client.key.bin and
  // |dir|/cert_chain.pem (none is created).
  void PointAt(const base::FilePath& dir);

  std::string client_cert;
  std::string client_privkey;
  std::string client_cert_chain;
};

}  // namespace ondrel::test

#endif  // CERTIFICATE_TEST_SCOPED_DEFAULT_CREDENTIAL_FILES_H_
