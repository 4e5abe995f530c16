// The checks a package passes before anything on the device changes: its
// signed trailer and that it does not go back to an older build.

#ifndef TOOLS_INSTALLER_PRE_INSTALL_H_
#define TOOLS_INSTALLER_PRE_INSTALL_H_

#include <string>
#include <vector>

#include "tools/installer/mapped_file.h"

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

// Checks the package that `package` names; on success its descriptor stays
// open for extraction. Nothing below `root` is changed.
PreInstallResult PreInstall(MappedFile* package, const std::string& root,
                            const std::vector<std::string>& keys);

}  // namespace installer

#endif  // TOOLS_INSTALLER_PRE_INSTALL_H_
