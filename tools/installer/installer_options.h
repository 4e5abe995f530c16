// The command line of quillo_installer.

#ifndef TOOLS_INSTALLER_INSTALLER_OPTIONS_H_
#define TOOLS_INSTALLER_INSTALLER_OPTIONS_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/installer/package_trailer.h"

namespace installer {

struct InstallerOptions {
  std::string package;
  std::string root;
  std::vector<std::string> keys;  // Tried in the order given.
  std::set<std::string> ignored_files;
  bool verbose = false;
  uint64_t max_package_size = kDefaultMaxPackageSize;
};

// Parses long options (unambiguous prefixes accepted). False when the
// usage text is to be shown instead: "--help", a missing package or root,
// no key, a maximum package size that is not a positive decimal number of
// bytes, or a stray argument.
bool ParseInstallerOptions(int argc, char** argv, InstallerOptions* options);

// Writes the usage text to standard error.
void PrintUsage();

}  // namespace installer

#endif  // TOOLS_INSTALLER_INSTALLER_OPTIONS_H_
