#include "tools/installer/installer_options.h"

#include <getopt.h>

#include "tools/installer/installer_log.h"

namespace installer {
namespace {

enum OptionId {
  kHelp = 1,
  kPackage,
  kRoot,
  kKey,
  kIgnoreFile,
  kVerbose,
};

constexpr char kUsage[] =
    "Usage: quillo_installer [OPTION]...\n"
    "Install quillo receiver package to quillo root and validate\n"
    "\n"
    "  --help                         show this help and exit\n"
    "  --package <package file>       quillo receiver package file to "
    "install\n"
    "  --quillo-root <quillo directory>   quillo receiver installation "
    "directory\n"
    "  --key <key file>               quillo receiver public key file, "
    "support\n"
    "                                 multiple key files\n"
    "  --ignore-file <file>           file to be ignored, meaning it will not\n"
    "                                 be installed, nor verified, support\n"
    "                                 ignoring multiple files\n"
    "  --verbose                      print out verbose messages\n"
    "\n";

}  // namespace

void PrintUsage() { WriteStderr(kUsage); }

bool ParseInstallerOptions(int argc, char** argv, InstallerOptions* options) {
  static const struct option kOptions[] = {
      {"help", optional_argument, nullptr, kHelp},
      {"package", required_argument, nullptr, kPackage},
      {"quillo-root", required_argument, nullptr, kRoot},
      {"key", required_argument, nullptr, kKey},
      {"ignore-file", required_argument, nullptr, kIgnoreFile},
      {"verbose", optional_argument, nullptr, kVerbose},
      {nullptr, 0, nullptr, 0},
  };
  *options = InstallerOptions();
  bool have_package = false;
  bool have_root = false;
  optind = 0;  // Fresh scan, also when called more than once.
  int id;
  while ((id = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    switch (id) {
      case kHelp:
        return false;
      case kPackage:
        options->package = optarg;
        have_package = true;
        break;
      case kRoot:
        options->root = optarg;
        have_root = true;
        break;
      case kKey:
        options->keys.push_back(optarg);
        break;
      case kIgnoreFile:
        options->ignored_files.insert(optarg);
        break;
      case kVerbose:
        options->verbose = true;
        break;
      default:
        // getopt_long has reported it; it changes nothing.
        break;
    }
  }
  return optind >= argc && have_package && have_root && !options->keys.empty();
}

}  // namespace installer
