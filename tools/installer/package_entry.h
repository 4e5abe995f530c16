// Reads one entry of a package into memory.

#ifndef TOOLS_INSTALLER_PACKAGE_ENTRY_H_
#define TOOLS_INSTALLER_PACKAGE_ENTRY_H_

#include <cstdint>
#include <string>
#include <vector>

namespace installer {

// Reads the entry `name` of the package open at `package_fd` (`package`
// names it in messages). Entries larger than their data can hold, or than
// a manifest reasonably is, are refused before memory is set aside.
bool ExtractZipExtryToBuffer(int package_fd, const std::string& package,
                             const char* name, std::vector<uint8_t>* out);

}  // namespace installer

#endif  // TOOLS_INSTALLER_PACKAGE_ENTRY_H_
