/*
 * Answers path service lookups for the daemon's keys and places relative paths under the home
 * directory. Files in the home directory are resolved by a nested lookup of kPathKeyHomeDir, so
 * RegisterPathProvider must run before these keys are requested.
 */
#include "service_base/path_provider.h"

#include "base/base_paths.h"
#include "base/logging.h"
#include "base/path_service.h"

namespace ondrel {
namespace {

// A file under the directory of |base_key|, which must resolve.
base::FilePath Under(int base_key, const char* name) {
  base::FilePath dir;
  CHECK(base::PathService::Get(base_key, &dir));
  return dir.Append(name);
}

bool ProvidePath(int key, base::FilePath* result) {
  switch (key) {
    case kPathKeyHomeDir:
      return base::PathService::Get(base::DIR_HOME, result);
    case kPathKeyConfigFile:
      *result = Under(kPathKeyHomeDir, ".yarnet.conf");
      return true;
    case kPathKeyCrlFile:
      *result = Under(kPathKeyHomeDir, ".yarnet.crl");
      return true;
    case kPathKeyShellPak:
      *result = Under(base::DIR_ASSETS, "assets/quillo_shell.pak");
      return true;
    case kPathKeyBrowserConfigFile:
      *result = Under(kPathKeyHomeDir, ".quillo_browser.conf");
      return true;
    default:
      // Reached for kPathKeyStart too, which marks the range and has no path.
      return false;
  }
}

}  // namespace

void RegisterPathProvider() {
  base::PathService::RegisterProvider(&ProvidePath, kPathKeyStart, kPathKeyEnd);
}

base::FilePath GetHomePath(const base::FilePath& path) {
  // FilePath::Append takes relative paths, so an absolute one has to leave here.
  if (path.IsAbsolute()) return path;
  base::FilePath home;
  if (!base::PathService::Get(base::DIR_HOME, &home)) {
    LOG(ERROR) << "Cannot get default dir: " << base::DIR_HOME;
    // With an empty home, "minidumps" stays "minidumps", relative to the working directory.
    home = base::FilePath();
  }
  return home.Append(path.value());
}

base::FilePath GetHomePath(const std::string& path) {
  return GetHomePath(base::FilePath(path));
}

}  // namespace ondrel
