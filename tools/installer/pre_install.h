// The checks a package passes before anything on the device changes: its
// signed trailer and that it does not go back to an older build.

#ifndef TOOLS_INSTALLER_PRE_INSTALL_H_
#define TOOLS_INSTALLER_PRE_INSTALL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/installer/mapped_file.h"
#include "tools/installer/package_trailer.h"

namespace installer {

enum class PreInstallResult {
  kPassed,
  // The package failed a check and was deleted.
  kRefused,
  // A key file could not be read: the package is kept for a later try.
  kRefusedKeptPackage,
};

// `package_fd` is the descriptor that was verified.
bool CompareVersion(int package_fd, const std::string& package,
                    const std::string& root);

// Checks the package that `package` names, refusing one larger than
// `max_package_size`; on success its descriptor stays open for extraction.
// Nothing below `root` is changed.
PreInstallResult PreInstall(
    MappedFile* package, const std::string& root,
    const std::vector<std::string>& keys,
    uint64_t max_package_size = kDefaultMaxPackageSize);

}  // namespace installer

#endif  // TOOLS_INSTALLER_PRE_INSTALL_H_
