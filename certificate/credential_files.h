// Finding and reading the device's credential files. Each path comes from a
// command-line switch, else an environment variable, else a default.

#ifndef CERTIFICATE_CREDENTIAL_FILES_H_
#define CERTIFICATE_CREDENTIAL_FILES_H_

#include <string>

namespace ondrel {

inline constexpr char kClientCertSwitch[] = "quillo_client_cert";
inline constexpr char kClientPrivKeySwitch[] = "quillo_client_privkey";
inline constexpr char kClientCertChainSwitch[] = "quillo_client_cert_chain";
inline constexpr char kClientCertEnv[] = "QUILLO_CLIENT_CERT";
inline constexpr char kClientPrivKeyEnv[] = "QUILLO_CLIENT_PRIVKEY";
inline constexpr char kClientCertChainEnv[] = "QUILLO_CLIENT_CERT_CHAIN";
inline constexpr char kDefaultClientCertPath[] = "/factory/client.crt";
inline constexpr char kDefaultClientPrivKeyPath[] = "/factory/client.key.bin";
inline constexpr char kDefaultClientCertChainPath[] =
    "/system/etc/cert_chain.pem";

bool ReadClientCertificate(std::string* out);
// The key blob is opaque here: only the TEE opens it.
bool ReadClientPrivateKey(std::string* out);
// The chain is optional: true when read, and true (output empty) when no
// path was given and the default file cannot be read.
bool ReadClientCertificateChain(std::string* out);
bool ReadClientCertificateAndChain(std::string* cert, std::string* chain);

// The three default paths; tests point them at temporary files.
struct CredentialDefaultPaths {
  std::string client_cert = kDefaultClientCertPath;
  std::string client_privkey = kDefaultClientPrivKeyPath;
  std::string client_cert_chain = kDefaultClientCertChainPath;
};
// |paths| (null restores the built-in defaults) must outlive its use.
void SetCredentialDefaultPathsForTesting(const CredentialDefaultPaths* paths);

// Empty when unset.
std::string ReadEnvironmentVariable(const std::string& name);

}  // namespace ondrel

#endif  // CERTIFICATE_CREDENTIAL_FILES_H_
