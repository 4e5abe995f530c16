// The daemon's own keys of the process-wide path service.

#ifndef SERVICE_BASE_PATH_PROVIDER_H_
#define SERVICE_BASE_PATH_PROVIDER_H_

#include <string>

#include "base/files/file_path.h"

namespace ondrel {

enum PathKey {
  kPathKeyStart = 8000,
  kPathKeyHomeDir = 8001,            // HOME, else the platform's fallback.
  kPathKeyConfigFile = 8002,         // Home + ".yarnet.conf".
  kPathKeyCrlFile = 8003,            // Home + ".yarnet.crl".
  kPathKeyShellPak = 8004,           // Assets + "assets/quillo_shell.pak".
  kPathKeyBrowserConfigFile = 8005,  // Home + ".quillo_browser.conf".
  kPathKeyEnd = 8006,
};

// Registers the provider of the keys above with the path service.
void RegisterPathProvider();

// |path| when absolute, else |path| under the home directory.
base::FilePath GetHomePath(const base::FilePath& path);
base::FilePath GetHomePath(const std::string& path);

}  // namespace ondrel

#endif  // SERVICE_BASE_PATH_PROVIDER_H_
