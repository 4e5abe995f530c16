// Exit statuses of quillo_installer.

#ifndef TOOLS_INSTALLER_EXIT_STATUS_H_
#define TOOLS_INSTALLER_EXIT_STATUS_H_

namespace installer {

// The installed tree validated after an installation.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitValidationFailed = 1;
inline constexpr int kExitUsage = 2;
// The package passed its checks but extracting it failed.
inline constexpr int kExitExtractionFailed = 3;
// The installed tree validated, but the package was refused by its checks.
inline constexpr int kExitPackageRefused = 4;
// The installed tree validated, but there was no package to install.
inline constexpr int kExitPackageMissing = 5;

}  // namespace installer

#endif  // TOOLS_INSTALLER_EXIT_STATUS_H_
