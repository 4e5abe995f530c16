#include "certificate/credential_files.h"

#include <memory>

#include "base/command_line.h"
#include "base/environment.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"

namespace ondrel {

namespace {

const CredentialDefaultPaths* g_default_paths_for_testing = nullptr;

const CredentialDefaultPaths& DefaultPaths() {
  static const CredentialDefaultPaths kBuiltIn;
  return g_default_paths_for_testing ? *g_default_paths_for_testing
                                     : kBuiltIn;
}

struct CredentialPath {
  std::string path;
  bool is_default = false;
};

CredentialPath ChoosePath(const char* switch_name, const char* env_name,
                          const std::string& default_path) {
  CredentialPath result;
  if (base::CommandLine::InitializedForCurrentProcess()) {
    result.path =
        base::CommandLine::ForCurrentProcess()->GetSwitchValueASCII(
            switch_name);
  }
  if (result.path.empty()) result.path = ReadEnvironmentVariable(env_name);
  if (result.path.empty()) {
    result.path = default_path;
    result.is_default = true;
  }
  return result;
}

bool ReadWholeFile(const std::string& path, std::string* out) {
  // ReadFileToString clears |out| and refuses ".." components.
  return base::ReadFileToString(base::FilePath(path), out);
}

}  // namespace

void SetCredentialDefaultPathsForTesting(const CredentialDefaultPaths* paths) {
  g_default_paths_for_testing = paths;
}

std::string ReadEnvironmentVariable(const std::string& name) {
  std::string value;
  if (!base::Environment::Create()->GetVar(name, &value)) value.clear();
  return value;
}

bool ReadClientCertificate(std::string* out) {
  const CredentialPath source =
      ChoosePath(kClientCertSwitch, kClientCertEnv,
                 DefaultPaths().client_cert);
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
  const CredentialPath source = ChoosePath(
      kClientPrivKeySwitch, kClientPrivKeyEnv, DefaultPaths().client_privkey);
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
                 DefaultPaths().client_cert_chain);
  if (ReadWholeFile(source.path, out)) return true;
  out->clear();
  if (source.is_default) return true;
  LOG(ERROR) << "Couldn't load client certificate chain.";
  return false;
}

bool ReadClientCertificateAndChain(std::string* cert, std::string* chain) {
  if (!ReadClientCertificate(cert)) return false;
  return ReadClientCertificateChain(chain);
}

}  // namespace ondrel
