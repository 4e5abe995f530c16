// Finding and reading the device's credential files. Each path comes from a
// command-line switch, else an environment variable, else a default: the
// certificate and key in the factory partition (DIR_FACTORY), the chain at
// FILE_CLIENT_CERT_CHAIN. A failed read leaves the output empty.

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
// Default files in the factory partition (service_base/factory_path.h).
inline constexpr char kClientCertFileName[] = "client.crt";
inline constexpr char kClientPrivKeyFileName[] = "client.key.bin";
inline constexpr char kDefaultClientCertChainPath[] =
    "/system/etc/cert_chain.pem";

// Path service key of the default chain file; tests override it.
enum CredentialPathKey {
  FILE_CLIENT_CERT_CHAIN = 0x43434800,
};

bool ReadClientCertificate(std::string* out);
// The key blob is opaque here: only the TEE opens it.
bool ReadClientPrivateKey(std::string* out);
// The chain is optional: true when read, and true (output empty) when no
// path was given and the default file cannot be read.
bool ReadClientCertificateChain(std::string* out);
bool ReadClientCertificateAndChain(std::string* cert, std::string* chain);

// Empty when unset.
std::string ReadEnvironmentVariable(const std::string& name);

}  // namespace ondrel

#endif  // CERTIFICATE_CREDENTIAL_FILES_H_
