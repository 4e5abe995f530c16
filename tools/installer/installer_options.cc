/*
 * Turns the command line into an options structure and prints the usage text. Parsing resets the
 * structure, scans the options to the end and only then decides whether the required ones were
 * given. It prints no usage itself: the caller does that when the result is false.
 */
#include "tools/installer/installer_options.h"

#include <getopt.h>

#include <string>

#include "base/strings/string_number_conversions.h"
#include "tools/installer/installer_log.h"

namespace installer {
namespace {

// Starts at 1 because getopt_long() itself returns 0 for options that set a flag, and -1 at the
// end.
enum OptionId {
  kHelp = 1,
  kPackage,
  kRoot,
  kKey,
  kIgnoreFile,
  kVerbose,
  kMaxPackageSize,
};

// Ends in mid-line on purpose: PrintUsage() appends the default size and the closing bracket, so
// the text follows the constant.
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
    "  --max-package-size <bytes>     refuse a larger package (default\n"
    "                                 ";

}  // namespace

void PrintUsage() {
  WriteStderr(
      (kUsage + std::to_string(kDefaultMaxPackageSize) + ")\n\n").c_str());
}

bool ParseInstallerOptions(int argc, char** argv, InstallerOptions* options) {
  // An optional argument counts only when attached, as in "--verbose=1", and its value is not used
  // here.
  static const struct option kOptions[] = {
      {"help", optional_argument, nullptr, kHelp},
      {"package", required_argument, nullptr, kPackage},
      {"quillo-root", required_argument, nullptr, kRoot},
      {"key", required_argument, nullptr, kKey},
      {"ignore-file", required_argument, nullptr, kIgnoreFile},
      {"verbose", optional_argument, nullptr, kVerbose},
      {"max-package-size", required_argument, nullptr, kMaxPackageSize},
      {nullptr, 0, nullptr, 0},
  };
  *options = InstallerOptions();
  bool have_package = false;
  bool have_root = false;
  // Once false it stays false: a size of 0 followed by a size of 100 is still refused.
  bool sizes_valid = true;
  optind = 0;  // Fresh scan, also when called more than once.
  int id;
  while ((id = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
    switch (id) {
      case kHelp:
        // Help shares the result of a usage error, so the program prints the usage and exits with
        // kExitUsage.
        return false;
      case kPackage:
        // A repeated package or root replaces the earlier one, while keys add up in the order
        // given and repeated ignored names collapse in the set.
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
      case kMaxPackageSize:
        sizes_valid &=
            base::StringToUint64(optarg, &options->max_package_size) &&
            options->max_package_size > 0;
        break;
      default:
        // getopt_long has reported it; it changes nothing.
        break;
    }
  }
  // After the scan optind points at the first operand that is not an option; a leftover such as a
  // stray file name makes the command line invalid.
  return optind >= argc && have_package && have_root &&
         !options->keys.empty() && sizes_valid;
}

}  // namespace installer
