// quillo_installer: replaces the content of an installation root with a
// signed package, sets owners and modes from the package's manifest, and
// proves the installed tree against the manifest's digests.

#ifndef TOOLS_INSTALLER_INSTALLER_H_
#define TOOLS_INSTALLER_INSTALLER_H_

#include <set>
#include <string>

namespace installer {

using IgnoreSet = std::set<std::string>;

// Empties `root` (keeping "cache") and extracts the package open at
// `package_fd` into it. Everything that could refuse the package is checked
// before the first removal.
bool ExtractFiles(int package_fd, const std::string& package,
                  const std::string& root, const IgnoreSet& ignored);

// Checks every installed file against the installed manifest's digests.
bool PostInstall(const std::string& root, const IgnoreSet& ignored);

// The whole program; returns its exit status.
int RunInstaller(int argc, char** argv);

}  // namespace installer

#endif  // TOOLS_INSTALLER_INSTALLER_H_
