/*
 * Loads the client certificate, its private key and its chain from files. For each one the path
 * comes from a command-line switch, then an environment variable, then a default, and the file is
 * read whole or the output is left empty. Whether the default was used matters afterwards: for the
 * certificate and key it only adds a log line, but for the chain it turns a failed read into
 * success.
 */
#include "certificate/credential_files.h"

#include <memory>

#include "base/command_line.h"
#include "base/environment.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "service_base/factory_path.h"

namespace ondrel {

namespace {

std::string DefaultChainPath() {
  base::FilePath path;
  // The fixed path is the fallback for when the path service cannot supply one.
  if (!base::PathService::Get(FILE_CLIENT_CERT_CHAIN, &path))
    return kDefaultClientCertChainPath;
  return path.value();
}

struct CredentialPath {
  std::string path;
  // Tells how the path was chosen, not what it is: a switch that spells out the default path
  // leaves this false.
  bool is_default = false;
};

CredentialPath ChoosePath(const char* switch_name, const char* env_name,
                          const std::string& default_path) {
  CredentialPath result;
  result.path =
      base::CommandLine::ForCurrentProcessOrEmpty().GetSwitchValueASCII(
          switch_name);
  // Emptiness is the only test, so a switch given without a value falls through to the environment
  // just like an absent one.
  if (result.path.empty()) result.path = ReadEnvironmentVariable(env_name);
  if (result.path.empty()) {
    result.path = default_path;
    result.is_default = true;
  }
  return result;
}

// ReadFileToString refuses ".." components, but keeps what it read before
// an error: a partial certificate or key blob must not go on.
bool ReadWholeFile(const std::string& path, std::string* out) {
  if (base::ReadFileToString(base::FilePath(path), out))
    return true;
  out->clear();
  return false;
}

}  // namespace

std::string ReadEnvironmentVariable(const std::string& name) {
  std::string value;
  // An unset variable and one set to nothing both come back as an empty string, which callers
  // treat as not specified.
  if (!base::Environment::Create()->GetVar(name, &value)) value.clear();
  return value;
}

bool ReadClientCertificate(std::string* out) {
  const CredentialPath source =
      ChoosePath(kClientCertSwitch, kClientCertEnv,
                 GetFactoryFilePath(kClientCertFileName).value());
  // Logged as an error, yet loading goes on with the default path.
  if (source.is_default) {
    LOG(ERROR) << "Client certificate file is not specified, using default.";
  }
  if (!ReadWholeFile(source.path, out)) {
    LOG(ERROR) << "Couldn't load client certificate from file: "
               << source.path;
    return false;
  }
  return true;
}

bool ReadClientPrivateKey(std::string* out) {
  const CredentialPath source =
      ChoosePath(kClientPrivKeySwitch, kClientPrivKeyEnv,
                 GetFactoryFilePath(kClientPrivKeyFileName).value());
  if (source.is_default) {
    LOG(ERROR) << "Private key file is not specified, using default.";
  }
  if (!ReadWholeFile(source.path, out)) {
    LOG(ERROR) << "Couldn't load client certificate private key.";
    return false;
  }
  return true;
}

bool ReadClientCertificateChain(std::string* out) {
  const CredentialPath source =
      ChoosePath(kClientCertChainSwitch, kClientCertChainEnv,
                 DefaultChainPath());
  if (ReadWholeFile(source.path, out)) return true;
  // The chain is optional unless a path was given for it. A failed read of the default file
  // returns true with |*out| empty, so callers must be ready for an empty chain.
  if (source.is_default) return true;
  LOG(ERROR) << "Couldn't load client certificate chain.";
  return false;
}

bool ReadClientCertificateAndChain(std::string* cert, std::string* chain) {
  // The chain is not read, and |*chain| keeps its old content, when the certificate fails. If only
  // the chain fails, |*cert| stays filled although the result is false.
  if (!ReadClientCertificate(cert)) return false;
  return ReadClientCertificateChain(chain);
}

}  // namespace ondrel
