/*
 * Runs an installation from the command line to the exit status. The package is checked and
 * extracted from one descriptor: its manifest is parsed into a property map, the root is emptied,
 * and a callback gives the extracted files their owner and mode. Validation then reads the
 * manifest again from the installed tree and compares digests, and it also runs when no package
 * was installed. The ignore set must be the same in both phases, since extraction deletes those
 * files and validation skips them.
 */
#include "tools/installer/installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "tools/installer/build_property_parser.h"
#include "tools/installer/exit_status.h"
#include "tools/installer/file_utils.h"
#include "tools/installer/installer_log.h"
#include "tools/installer/installer_options.h"
#include "tools/installer/mapped_file.h"
#include "tools/installer/package_entry.h"
#include "tools/installer/pre_install.h"
#include "tools/installer/sha_sum.h"
#include "tools/installer/zip_archive.h"
#include "tools/installer/zip_extract.h"

namespace installer {
namespace {

// Compared with the names directly under the root only; a "cache" deeper down goes with its parent
// directory.
constexpr char kKeptEntry[] = "cache";

// What the extraction callback needs besides the entry. The callback holds it by reference, so it
// must outlive the extraction call.
struct FixContext {
  FilePropertyMap files;
  std::string root;
  IgnoreSet ignored;
};

bool CleanUpQuilloRoot(const std::string& root) {
  std::vector<std::string> names;
  if (!ListDirectory(root, &names)) {
    LOG_ERROR("Failed to list directory %s\n", root.c_str());
    return false;
  }
  for (const std::string& name : names) {
    std::string path = root + "/" + name;
    if (name == kKeptEntry) {
      LOG_INFO("Skip %s\n", path.c_str());
      continue;
    }
    LOG_INFO("Remove %s\n", path.c_str());
    if (IsDir(path)) {
      RemoveDirectory(path);
    } else {
      RemoveFile(path);
    }
  }
  return true;
}

// Sets owner, then mode (so that set-id bits survive) of each extracted
// regular file, on the descriptor it was written through.
void FixProperty(const ExtractedEntry& entry, const FixContext& context) {
  if (entry.kind != ExtractedEntry::Kind::kRegularFile) return;
  const std::string& path = entry.path;
  // Guards the substr() below, which throws when the start lies beyond the end, and requires
  // something after the root.
  if (context.root.size() >= path.size()) {
    LOG_ERROR("Name %s is shorter than quillo root %s\n", path.c_str(),
              context.root.c_str());
    return;
  }
  // Builds the manifest key. With root "/opt/q" and path "/opt/q/bin/tool" this leaves
  // "/bin/tool", then "bin/tool"; a root written "/opt/q/" gives the same key.
  std::string relative = path.substr(context.root.size());
  relative.erase(0, relative.find_first_not_of('/'));
  // The manifest is not looked up in itself; it stays in the root because PostInstall() reads it
  // from there.
  if (relative == kBuildPropertyFileName) return;
  if (context.ignored.count(relative)) {
    LOG_INFO("Ignore file, deleting %s\n", path.c_str());
    // Unlinks by the parent's descriptor and the last name, so the directory path is not resolved
    // a second time.
    RemoveFileAt(entry.parent_fd, std::string(entry.leaf));
    return;
  }
  auto it = context.files.find(relative);
  if (it == context.files.end()) {
    LOG_ERROR("Cannot find file %s in property file\n", relative.c_str());
    return;
  }
  const FileProperty& property = it->second;
  if (fchown(entry.file_fd, static_cast<uid_t>(property.uid),
             static_cast<gid_t>(property.gid)) != 0) {
    LOG_ERROR("Error in chown\n");
  }
  // The mask keeps the permission, set-id and sticky bits and drops file type bits: 0100755
  // becomes 0755. fchmod() is not subject to the umask.
  if (fchmod(entry.file_fd, property.mode & 07777) != 0)
    LOG_ERROR("Error in chmod\n");
}

}  // namespace

bool ExtractFiles(int package_fd, const std::string& package,
                  const std::string& root, const IgnoreSet& ignored) {
  // Applies to the whole process and stays in force; what is created with mode 0666 ends up as
  // 0644.
  umask(022);
  // Everything that can refuse the package comes before the clean-up.
  std::vector<uint8_t> manifest;
  if (!ExtractZipExtryToBuffer(package_fd, package, kBuildPropertyFileName,
                               &manifest)) {
    LOG_ERROR("Error extracting %s from archive\n", kBuildPropertyFileName);
    return false;
  }
  BuildPropertyParser parser;
  if (!parser.InitializeFromBuffer(
          reinterpret_cast<const char*>(manifest.data()), manifest.size())) {
    LOG_ERROR("Error read JSON from %s\n", package.c_str());
    return false;
  }
  ZipArchive archive;
  if (OpenZipArchiveFromDescriptor(package_fd, package.c_str(), &archive) !=
      0) {
    LOG_ERROR("Failed to open zip %s\n", package.c_str());
    return false;
  }
  // The order matters: && stops at the first failure, so a bad target or clashing paths leave the
  // root's old content untouched. Clean-up has to stay last.
  bool ok = IsValidExtractTarget(root.c_str()) && HasDistinctPaths(&archive) &&
            CleanUpQuilloRoot(root);
  if (ok) {
    LOG_INFO("Extracting package %s to %s ...\n", package.c_str(),
             root.c_str());
    FixContext context{parser.file_map(), root, ignored};
    ok = mzExtractRecursive(&archive, root.c_str(),
                            [&context](const ExtractedEntry& entry) {
                              FixProperty(entry, context);
                            });
  }
  if (ok) {
    CloseZipArchive(&archive);
    LOG_INFO("Extracting was successful\n");
    return true;
  }
  LOG_ERROR("Failed to extract files from %s\n", package.c_str());
  // From the successful open onwards both ways out close the archive; the earlier returns have
  // nothing to close.
  CloseZipArchive(&archive);
  return false;
}

// Works from the disk alone, so it can judge a tree left by an earlier installation. The first
// file that cannot be hashed or does not match ends it with false.
bool PostInstall(const std::string& root, const IgnoreSet& ignored) {
  LOG_INFO("PostInstall validation\n");
  BuildPropertyParser parser;
  if (!parser.InitializeFromFile(root + "/" + kBuildPropertyFileName)) {
    LOG_ERROR("Failed to initialize from %s\n", kBuildPropertyFileName);
    return false;
  }
  const FilePropertyMap& files = parser.file_map();
  LOG_INFO("Verifying sha1sum for %u files\n",
           static_cast<unsigned>(files.size()));
  for (const auto& [name, property] : files) {
    if (property.isdir || property.islink) continue;
    // Extraction deleted this file, so hashing it would fail. The name must equal the manifest key
    // exactly, relative to the root.
    if (ignored.count(name)) {
      LOG_INFO("Skip file %s\n", name.c_str());
      continue;
    }
    std::string digest;
    if (!FileShaSum(root + "/" + name, &digest, "sha1")) {
      LOG_ERROR("Failed to get sha1sum for %s\n", name.c_str());
      return false;
    }
    LOG_VERBOSE("%s: %s\n", name.c_str(), digest.c_str());
    // Compared as text, so the manifest must hold the digest in the lowercase hex form that
    // FileShaSum() yields.
    if (digest != property.sha1sum) {
      LOG_ERROR("Validation failed: sha1sum doesn't match for file %s\n",
                name.c_str());
      LOG_ERROR("Got %s, while expecting %s\n", digest.c_str(),
                property.sha1sum.c_str());
      return false;
    }
    LOG_INFO("Verified: %s %s\n", property.sha1sum.c_str(), name.c_str());
  }
  LOG_INFO("PostInstall validation OK\n");
  return true;
}

int RunInstaller(int argc, char** argv) {
  InstallerOptions options;
  if (!ParseInstallerOptions(argc, argv, &options)) {
    PrintUsage();
    return kExitUsage;
  }
  SetVerbose(options.verbose);
  const std::string& package_path = options.package;
  const std::string& root = options.root;
  InstallerLog(LogLevel::kInfo, "main",
               "Installing quillo package from %s to %s ...\n",
               package_path.c_str(), root.c_str());

  int status = kExitSuccess;
  bool installed = false;
  struct stat st;
  // Follows links, unlike the lstat() helpers, so a link to a package counts as present.
  if (stat(package_path.c_str(), &st) == 0) {
    InstallerLog(LogLevel::kInfo, "main", "Pre-installation checking ...\n");
    // Checked and extracted from one sealed copy: rewriting the file after
    // the signature check changes nothing.
    MappedFile package(package_path, MappedFile::Source::kPrivateCopy);
    if (PreInstall(&package, root, options.keys, options.max_package_size) ==
        PreInstallResult::kPassed) {
      InstallerLog(LogLevel::kInfo, "main",
                   "Pre-installation checking succeeded\n");
      if (!ExtractFiles(package.descriptor(), package_path, root,
                        options.ignored_files)) {
        InstallerLog(LogLevel::kError, "main", "Update file system failed\n");
        // Leaves without validating, since the root may be only partly filled. A refused or
        // missing package goes on to validate the existing tree instead.
        return kExitExtractionFailed;
      }
      installed = true;
    } else {
      InstallerLog(LogLevel::kError, "main",
                   "Pre-installation checking failed\n");
      status = kExitPackageRefused;
    }
  } else {
    InstallerLog(LogLevel::kError, "main", "%s doesn't exist\n",
                 package_path.c_str());
    status = kExitPackageMissing;
  }

  InstallerLog(LogLevel::kInfo, "main", "Post-installation validation ...\n");
  // A failed validation overrides the status noted so far: a refused package gives 4 over a valid
  // tree and 1 over an invalid one.
  if (!PostInstall(root, options.ignored_files)) {
    InstallerLog(LogLevel::kError, "main",
                 "Post-Installation validation failed\n");
    return kExitValidationFailed;
  }
  InstallerLog(LogLevel::kInfo, "main",
               "Post-Installation validation succeeded\n");
  // The package goes only after the tree it produced has validated; a refused one stays where it
  // is.
  if (installed) {
    InstallerLog(LogLevel::kInfo, "main", "Installation succeeded, remove %s\n",
                 package_path.c_str());
    RemoveFile(package_path);
  }
  return status;
}

}  // namespace installer
