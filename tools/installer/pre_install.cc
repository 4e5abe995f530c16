/*
 * Gates an installation: PreInstall() verifies the package, then has CompareVersion() weigh its
 * build number against the one installed below `root`. The order matters, as the manifest is then
 * read only from a package whose signature has verified, through the descriptor that
 * VerifyPackage() leaves open. Every failure except an unusable key leads to the package file's
 * removal.
 */
#include "tools/installer/pre_install.h"

#include <cstdint>

#include "tools/installer/build_property_parser.h"
#include "tools/installer/file_utils.h"
#include "tools/installer/installer_log.h"
#include "tools/installer/package_entry.h"

namespace installer {

bool CompareVersion(int package_fd, const std::string& package,
                    const std::string& root) {
  BuildPropertyParser installed;
  // Without a readable installed build number there is nothing to compare, so the package passes.
  // Refusing here would shut out later packages as well.
  if (!installed.InitializeFromFile(root + "/" + kBuildPropertyFileName)) {
    LOG_ERROR("Failed to initialize from %s\n", kBuildPropertyFileName);
    LOG_ERROR("Might be corrupted, continue installation\n");
    return true;
  }
  std::vector<uint8_t> manifest;
  if (!ExtractZipExtryToBuffer(package_fd, package, kBuildPropertyFileName,
                               &manifest)) {
    LOG_ERROR("Failed to extract %s from archive\n", kBuildPropertyFileName);
    return false;
  }
  BuildPropertyParser incoming;
  if (!incoming.InitializeFromBuffer(
          reinterpret_cast<const char*>(manifest.data()), manifest.size())) {
    LOG_ERROR("Failed to read JSON from %s\n", package.c_str());
    return false;
  }
  // Only a lower number is refused: with build 7 installed, 6 fails, while 7 can be installed
  // again.
  if (incoming.build_number() < installed.build_number()) {
    LOG_ERROR("Current version is %d can't upgrade to next version %d\n",
              installed.build_number(), incoming.build_number());
    return false;
  }
  LOG_INFO("Current version is %d, to be updated to %d\n",
           installed.build_number(), incoming.build_number());
  return true;
}

PreInstallResult PreInstall(MappedFile* package, const std::string& root,
                            const std::vector<std::string>& keys,
                            uint64_t max_package_size) {
  VerifyResult verified = VerifyPackage(package, keys, max_package_size);
  if (verified == VerifyResult::kVerified &&
      CompareVersion(package->descriptor(), package->path(), root)) {
    return PreInstallResult::kPassed;
  }
  if (verified == VerifyResult::kKeyUnusable) {
    LOG_ERROR(
        "Pre-installation checking failed, keeping %s: a key file is "
        "unusable\n",
        package->path().c_str());
    return PreInstallResult::kRefusedKeptPackage;
  }
  // Also reached when the signature verified but CompareVersion() returned false.
  LOG_ERROR("Pre-installation checking failed, remove %s\n",
            package->path().c_str());
  RemoveFile(package->path());
  return PreInstallResult::kRefused;
}

}  // namespace installer
