/*
 * Runs the installer end to end: a test builds a signed package in memory, writes it into a
 * temporary directory, passes a command line to RunInstaller and checks the exit status, the
 * captured output and the tree left under the root. Install() does the writing and supplies the
 * usual options, and Run() handles the bare command line. The package path is part of what is
 * checked, because the outcome decides whether the package file is removed or kept. Two tests call
 * PreInstall and ExtractFiles directly instead, so that they can change the package file between
 * verification and extraction.
 */
#include "tools/installer/installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tools/installer/build_property_parser.h"
#include "tools/installer/exit_status.h"
#include "tools/installer/mapped_file.h"
#include "tools/installer/pre_install.h"
#include "tools/installer/test/test_package.h"
#include "tools/installer/test/test_util.h"

namespace installer {
namespace {

using Item = PackageItem;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Googletest creates a new fixture object for each test, so no test sees the root, package or
// output of another. Within one test the root persists across runs, which is how upgrades and
// refusals over an installed tree are set up.
class InstallerTest : public testing::Test {
 protected:
  void SetUp() override {
    mkdir(root_.c_str(), 0755);
    // The mask belongs to the whole process. Fixing it keeps the modes of created files
    // independent of the environment the tests are started from.
    umask(022);
  }

  // Takes the arguments by value because argv needs writable strings that live until RunInstaller
  // returns. The output is cleared first, so the checks after a run see the lines of that run
  // alone.
  int Run(std::vector<std::string> args) {
    output_.Clear();
    std::vector<char*> argv{const_cast<char*>("quillo_installer")};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The closing null pointer is in the vector but not in argc: Run({"--help"}) builds three
    // entries and passes 2.
    return RunInstaller(static_cast<int>(argv.size()) - 1, argv.data());
  }

  // Writes the package anew on each call, since an earlier run may have removed it. The extra
  // options follow the standard ones, and key "a" is passed in any case, so a test that needs
  // other keys has to build its own command line.
  int Install(const std::string& package_bytes,
              std::vector<std::string> extra = {}) {
    WriteFile(package_, package_bytes);
    std::vector<std::string> args{"--package", package_, "--quillo-root",
                                  root_,       "--key",  TestPublicKey("a")};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  // Uses lstat() so that a symbolic link reports itself and not its target. The result includes
  // the file type bits, so callers mask with 07777 to compare permissions. A path that can't be
  // examined gives 0, which matches no file type.
  mode_t ModeOf(const std::string& name) {
    struct stat st;
    if (lstat((root_ + "/" + name).c_str(), &st) != 0) return 0;
    return st.st_mode;
  }

  // Must stay ahead of root_ and package_: members are initialized in declaration order, and both
  // paths are derived from it.
  TempDir dir_;
  std::string root_ = dir_.Path("root");
  std::string package_ = dir_.Path("package.zip");
  CapturedOutput output_;
};

// Each command line must end in the usage status with exactly this text on standard error. The
// comparison is for equality, so an additional diagnostic line or a reworded option fails the
// test.
TEST_F(InstallerTest, Usage) {
  // The last value is 2^64, one more than a uint64_t can hold, so the number has to be checked for
  // overflow as well as for stray characters, a sign, zero and emptiness.
  const std::vector<std::string> kCases[] = {
      {},
      {"--package", "p", "--quillo-root", "/r"},
      {"--package", "p", "--quillo-root", "/r", "--key", "k", "stray"},
      {"--help"},
      {"--package", "p", "--quillo-root", "/r", "--key", "k", "--help=x"},
      {"--package", "p", "--quillo-root", "/r", "--key", "k",
       "--max-package-size=0"},
      {"--package", "p", "--quillo-root", "/r", "--key", "k",
       "--max-package-size=1M"},
      {"--package", "p", "--quillo-root", "/r", "--key", "k",
       "--max-package-size=-1"},
      {"--package", "p", "--quillo-root", "/r", "--key", "k",
       "--max-package-size="},
      {"--package", "p", "--quillo-root", "/r", "--key", "k",
       "--max-package-size=18446744073709551616"},
  };
  for (const std::vector<std::string>& args : kCases) {
    SCOPED_TRACE(args.size());
    EXPECT_EQ(Run(args), kExitUsage);
    EXPECT_EQ(output_.err(),
              "Usage: quillo_installer [OPTION]...\n"
              "Install quillo receiver package to quillo root and validate\n"
              "\n"
              "  --help                         show this help and exit\n"
              "  --package <package file>       quillo receiver package file "
              "to install\n"
              "  --quillo-root <quillo directory>   quillo receiver "
              "installation directory\n"
              "  --key <key file>               quillo receiver public key "
              "file, support\n"
              "                                 multiple key files\n"
              "  --ignore-file <file>           file to be ignored, meaning it "
              "will not\n"
              "                                 be installed, nor verified, "
              "support\n"
              "                                 ignoring multiple files\n"
              "  --verbose                      print out verbose messages\n"
              "  --max-package-size <bytes>     refuse a larger package "
              "(default\n"
              "                                 67108864)\n"
              "\n");
  }
}

// Mixes the "=" form with separate values. A new option that also starts with one of these
// prefixes, such as a second one beginning with "--k", would make the prefix ambiguous and fail
// this test.
TEST_F(InstallerTest, OptionPrefixesAndEqualsSigns) {
  WriteFile(package_, SignedPackage(1, {Item::File("f", "x")}));
  EXPECT_EQ(Run({"--pack=" + package_, "--quillo", root_, "--k",
                 TestPublicKey("a"), "--verb"}),
            kExitSuccess);
  EXPECT_EQ(ReadFile(root_ + "/f"), "x");
}

// The limit is inclusive: a package of exactly the maximum size installs, and one a single byte
// larger is refused. The package file is gone afterwards in both cases.
TEST_F(InstallerTest, PackagesAboveTheMaximumSizeAreRefused) {
  ASSERT_EQ(Install(SignedPackage(1, {Item::File("f", "x")})), kExitSuccess);
  const std::string package = SignedPackage(2, {Item::File("f", "y")});
  const std::string size = std::to_string(package.size());
  const std::string one_less = std::to_string(package.size() - 1);
  struct SizeCase {
    std::string max;
    int status;
    std::string line;
  };
  // The refusal has to come first. It expects "x" from the initial install, which the accepted
  // package then replaces with "y".
  const SizeCase kCases[] = {
      {one_less, kExitPackageRefused,
       "Error: VerifyPackage(): File size " + size +
           " is more than the maximum package size " + one_less + "\n"},
      {size, kExitSuccess, "Info: main(): Installation succeeded"},
  };
  for (const SizeCase& c : kCases) {
    SCOPED_TRACE(c.max);
    EXPECT_EQ(Install(package, {"--max-package-size", c.max}), c.status);
    EXPECT_TRUE(Contains(output_.err(), c.line)) << output_.err();
    EXPECT_EQ(ReadFile(root_ + "/f"), c.status == kExitSuccess ? "y" : "x");
    EXPECT_FALSE(PathExists(package_));
  }
}

// The items give etc/secret to user 1 and group 2, so the process needs the privilege to change
// file owners. Unlike "bin", the directory "etc" is not among the items.
TEST_F(InstallerTest, FreshInstallSetsOwnersModesAndLinks) {
  ASSERT_EQ(Install(SignedPackage(
                120, {Item::Dir("bin"), Item::File("bin/tool", "tool", 04755),
                      Item::Symlink("bin/alias", "tool"),
                      Item::File("etc/secret", "s", 0600, 1, 2)})),
            kExitSuccess)
      << output_.err();
  // On Linux a change of owner can clear the set-user-ID bit, so this also catches a mode that is
  // applied before the owner.
  EXPECT_EQ(ModeOf("bin/tool") & 07777, 04755u);
  EXPECT_EQ(ModeOf("etc/secret") & 07777, 0600u);
  EXPECT_EQ(ModeOf(kBuildPropertyFileName) & 07777, 0644u);
  EXPECT_TRUE(S_ISLNK(ModeOf("bin/alias")));
  EXPECT_EQ(ReadFile(root_ + "/bin/alias"), "tool");
  struct stat st;
  ASSERT_EQ(stat((root_ + "/etc/secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1u);
  EXPECT_EQ(st.st_gid, 2u);
  EXPECT_FALSE(PathExists(package_));
  EXPECT_TRUE(Contains(
      output_.err(),
      "Info: main(): Installation succeeded, remove " + package_ + "\n"));
}

// "old" comes from the previous package while "stale" was never part of one, and both must go. The
// clean-up therefore can't be limited to what the earlier manifest lists. "cache" stays together
// with its content.
TEST_F(InstallerTest, UpgradeEmptiesTheRootButKeepsCache) {
  ASSERT_EQ(Install(SignedPackage(120, {Item::File("old", "1")})),
            kExitSuccess);
  mkdir((root_ + "/cache").c_str(), 0755);
  WriteFile(root_ + "/cache/kept", "k");
  mkdir((root_ + "/stale").c_str(), 0755);
  // The package itself may wait in the cache; it goes after validation.
  package_ = root_ + "/cache/package.zip";
  ASSERT_EQ(Install(SignedPackage(121, {Item::File("new", "2")})), kExitSuccess)
      << output_.err();
  EXPECT_FALSE(PathExists(root_ + "/old"));
  EXPECT_FALSE(PathExists(root_ + "/stale"));
  EXPECT_EQ(ReadFile(root_ + "/new"), "2");
  EXPECT_EQ(ReadFile(root_ + "/cache/kept"), "k");
  EXPECT_FALSE(PathExists(package_));
  EXPECT_TRUE(Contains(
      output_.err(), "Info: CleanUpQuilloRoot(): Skip " + root_ + "/cache\n"));
}

// Reinstalling the same build is allowed and only a lower number is refused. A refusal leaves the
// old file in place but still removes the package.
TEST_F(InstallerTest, BuildNumbers) {
  struct VersionCase {
    int build;
    int status;
    std::string line;
  };
  // The order matters, because each case starts by installing build 120. After build 121 that
  // install would itself be refused as a downgrade, so 121 has to be last.
  const VersionCase kCases[] = {
      {119, kExitPackageRefused,
       "Error: CompareVersion(): Current version is 120 can't upgrade to next "
       "version 119\n"},
      {120, kExitSuccess,
       "Info: CompareVersion(): Current version is 120, to be updated to "
       "120\n"},
      {121, kExitSuccess,
       "Info: CompareVersion(): Current version is 120, to be updated to "
       "121\n"},
  };
  for (const VersionCase& c : kCases) {
    SCOPED_TRACE(c.build);
    ASSERT_EQ(Install(SignedPackage(120, {Item::File("f", "120")})),
              kExitSuccess);
    EXPECT_EQ(Install(SignedPackage(c.build, {Item::File("f", "new")})),
              c.status);
    EXPECT_TRUE(Contains(output_.err(), c.line)) << output_.err();
    EXPECT_EQ(ReadFile(root_ + "/f"), c.status == kExitSuccess ? "new" : "120");
    EXPECT_FALSE(PathExists(package_));
    // The success line must appear exactly when the status is success, so a refused run can't also
    // claim to have installed something.
    EXPECT_EQ(Contains(output_.err(), "Installation succeeded"),
              c.status == kExitSuccess);
  }
}

// Each item makes the manifest and the archive disagree in one way. All packages carry build 1,
// which may be installed over itself, so the cases need no reset in between.
TEST_F(InstallerTest, Validation) {
  Item wrong_digest = Item::File("f", "x");
  wrong_digest.sha1sum = Sha1Hex("y");
  Item upper_case = Item::File("f", "x");
  upper_case.sha1sum = Sha1Hex("x");
  // The digest is still the right one, only in capitals. The case expects a failure because the
  // comparison is case-sensitive and the installer's own digests are lower-case.
  for (char& c : *upper_case.sha1sum) c = static_cast<char>(toupper(c));
  Item not_in_package = Item::File("f", "x");
  not_in_package.in_archive = false;
  // A file without a manifest entry is reported as an error but does not fail the run, in contrast
  // to a listed file that is absent.
  Item not_in_manifest = Item::File("g", "x");
  not_in_manifest.in_manifest = false;
  struct ValidationCase {
    const char* label;
    Item item;
    int status;
    std::string line;
  };
  const ValidationCase kCases[] = {
      {"tampered file", wrong_digest, kExitValidationFailed,
       "Error: PostInstall(): Validation failed: sha1sum doesn't match for "
       "file f\nError: PostInstall(): Got " +
           Sha1Hex("x") + ", while expecting " + Sha1Hex("y") + "\n"},
      {"upper-case digest", upper_case, kExitValidationFailed,
       "Validation failed: sha1sum doesn't match for file f\n"},
      {"listed but not packaged", not_in_package, kExitValidationFailed,
       "Error: PostInstall(): Failed to get sha1sum for f\n"},
      {"packaged but not listed", not_in_manifest, kExitSuccess,
       "Error: FixProperty(): Cannot find file g in property file\n"},
  };
  for (const ValidationCase& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Install(SignedPackage(1, {c.item})), c.status);
    EXPECT_TRUE(Contains(output_.err(), c.line)) << output_.err();
    // After a failed validation the package stays for another try.
    EXPECT_EQ(PathExists(package_), c.status != kExitSuccess);
  }
}

// Covers an ignored file that the manifest lists and one that it doesn't. Naming "skip" twice must
// have no further effect.
TEST_F(InstallerTest, IgnoredFiles) {
  Item unlisted = Item::File("unlisted", "u");
  unlisted.in_manifest = false;
  ASSERT_EQ(Install(SignedPackage(1, {Item::File("skip", "s"),
                                      Item::File("keep", "k"), unlisted}),
                    {"--ignore-file", "skip", "--ignore-file", "unlisted",
                     "--ignore-file", "skip"}),
            kExitSuccess)
      << output_.err();
  EXPECT_FALSE(PathExists(root_ + "/skip"));
  EXPECT_FALSE(PathExists(root_ + "/unlisted"));
  EXPECT_EQ(ReadFile(root_ + "/keep"), "k");
  EXPECT_TRUE(Contains(output_.err(),
                       "Info: FixProperty(): Ignore file, "
                       "deleting " +
                           root_ + "/skip\n"));
  // "skip" is listed in the manifest but no longer on disk. Validation has to pass over it too, or
  // it would fail for want of a digest.
  EXPECT_TRUE(Contains(output_.err(), "Info: PostInstall(): Skip file skip\n"));
  // The ignore list has to be consulted before the manifest lookup; otherwise this file would be
  // reported the way "g" is in the Validation test.
  EXPECT_FALSE(Contains(output_.err(), "Cannot find file unlisted"));
}

// With no package file the installer still validates the tree. An intact tree gives the
// package-missing status, and a changed one gives the validation failure in its place, so the
// status tells the two apart.
TEST_F(InstallerTest, NoPackageValidatesTheInstalledTree) {
  ASSERT_EQ(Install(SignedPackage(1, {Item::File("f", "x")})), kExitSuccess);
  // This refusal also deletes the empty file, which sets up the missing package for the next run.
  EXPECT_EQ(Install(""), kExitPackageRefused);  // Empty: cannot be mapped.
  EXPECT_FALSE(PathExists(package_));
  EXPECT_EQ(Run({"--package", package_, "--quillo-root", root_, "--key",
                 TestPublicKey("a")}),
            kExitPackageMissing);
  EXPECT_TRUE(Contains(output_.err(),
                       "Error: main(): " + package_ + " doesn't exist\n"));
  EXPECT_TRUE(Contains(output_.err(), "PostInstall validation OK\n"));
  WriteFile(root_ + "/f", "changed");
  EXPECT_EQ(Run({"--package", package_, "--quillo-root", root_, "--key",
                 TestPublicKey("a")}),
            kExitValidationFailed);
}

TEST_F(InstallerTest, RefusedPackagesLeaveTheRootAlone) {
  ASSERT_EQ(Install(SignedPackage(1, {Item::File("f", "x")})), kExitSuccess);
  struct RefusalCase {
    const char* label;
    std::string package;
    std::vector<std::string> keys;
    int status;
    bool package_kept;
  };
  std::string missing_key = dir_.Path("missing.pem");
  // The packages signed here carry build 2 over an installed build 1, so the version check can't
  // be what refuses them. A key file that can't be read leaves the package in place, while a
  // failed signature or a malformed archive removes it.
  const RefusalCase kCases[] = {
      {"wrong key",
       SignedPackage(2, {Item::File("f", "y")}, "b"),
       {TestPublicKey("a")},
       kExitPackageRefused,
       false},
      {"unreadable key file",
       SignedPackage(2, {Item::File("f", "y")}),
       {missing_key},
       kExitPackageRefused,
       true},
      {"not a zip archive",
       "junk",
       {TestPublicKey("a")},
       kExitPackageRefused,
       false},
  };
  for (const RefusalCase& c : kCases) {
    SCOPED_TRACE(c.label);
    WriteFile(package_, c.package);
    std::vector<std::string> args{"--package", package_, "--quillo-root",
                                  root_};
    for (const std::string& key : c.keys) {
      args.push_back("--key");
      args.push_back(key);
    }
    EXPECT_EQ(Run(args), c.status);
    EXPECT_EQ(PathExists(package_), c.package_kept);
    EXPECT_EQ(ReadFile(root_ + "/f"), "x");
    EXPECT_TRUE(Contains(output_.err(),
                         "Error: main(): Pre-installation checking failed\n"));
  }
}

TEST_F(InstallerTest, NothingIsRemovedBeforeThePackageIsKnownGood) {
  ASSERT_EQ(Install(SignedPackage(1, {Item::File("f", "x")})), kExitSuccess);
  // Without an installed manifest the version check passes, so a package
  // without one of its own gets past the signature check.
  unlink((root_ + "/" + kBuildPropertyFileName).c_str());
  // The signature is valid for key "a", so the run gets as far as extraction and fails there for
  // lack of a manifest. The old "f" must survive that.
  EXPECT_EQ(Install(SignArchive(PackageArchive(2, {Item::File("f", "y")},
                                               /*with_manifest=*/false),
                                TestPrivateKey("a"))),
            kExitExtractionFailed);
  EXPECT_TRUE(Contains(output_.err(),
                       "Error: main(): Update file system "
                       "failed\n"));
  EXPECT_EQ(ReadFile(root_ + "/f"), "x");
  EXPECT_TRUE(PathExists(package_));

  // A relative root is refused before the clean-up as well.
  std::string cwd = std::filesystem::current_path();
  WriteFile(package_, SignedPackage(2, {Item::File("f", "y")}));
  // Makes the relative name "root" point at the real installed tree, so a clean-up that ran too
  // early would show in "f".
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  // The status is stored and checked only after the old directory is restored, because the working
  // directory is shared by the whole process and would carry over into later tests.
  int status = Run({"--package", package_, "--quillo-root", "root", "--key",
                    TestPublicKey("a")});
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(status, kExitExtractionFailed);
  EXPECT_TRUE(Contains(output_.out(),
                       "minzip: mzExtractRecursive(): "
                       "targetDir must be an absolute path.\n"));
  EXPECT_EQ(ReadFile(root_ + "/f"), "x");
}

// What the checks read must be what is installed: an archive with two
// entries for one path is refused before anything is removed.
TEST_F(InstallerTest, EntriesForOnePathAreRefusedBeforeTheCleanUp) {
  // The second manifest contradicts the first: it has build 3 instead of 2, another mode for "f"
  // and an additional file "g". Whichever entry was checked, the other could be the one installed.
  Item second_manifest = Item::File(
      kBuildPropertyFileName,
      ManifestJson(3, {Item::File("f", "y", 04755), Item::File("g", "z")}));
  second_manifest.in_manifest = false;
  // "./f" and "f" differ as strings but name one file. Duplicates therefore have to be found on
  // the normalized path, which is also the one the message prints.
  Item dotted = Item::File("./f", "z");
  dotted.in_manifest = false;
  struct RepeatCase {
    const char* label;
    std::vector<Item> items;
    std::string path;
  };
  const RepeatCase kCases[] = {
      {"a second manifest",
       {Item::File("f", "y"), second_manifest},
       kBuildPropertyFileName},
      {"a file under a second spelling", {Item::File("f", "y"), dotted}, "f"},
  };
  for (const RepeatCase& c : kCases) {
    SCOPED_TRACE(c.label);
    // Going back to build 1 is no downgrade here, since the build 2 package of the previous case
    // was refused before it replaced anything.
    ASSERT_EQ(Install(SignedPackage(1, {Item::File("f", "x")})), kExitSuccess);
    EXPECT_EQ(Install(SignedPackage(2, c.items)), kExitExtractionFailed);
    EXPECT_TRUE(Contains(output_.out(), "minzip: More than one entry for \"" +
                                            c.path + "\" in Zip\n"))
        << output_.out();
    EXPECT_TRUE(Contains(output_.err(), "Error: main(): Update file system "
                                        "failed\n"));
    // The clean-up logs under this name, so its absence shows that the step was never reached.
    EXPECT_FALSE(Contains(output_.err(), "CleanUpQuilloRoot"));
    EXPECT_EQ(ReadFile(root_ + "/f"), "x");
    EXPECT_TRUE(PathExists(package_));
  }
}

// The clean-up keeps "cache", so a link of that name is still there at extraction. Following it
// would write outside the root, and the run must fail instead.
TEST_F(InstallerTest, ExistingCacheLinkIsNotFollowed) {
  std::string outside = dir_.Path("outside");
  mkdir(outside.c_str(), 0755);
  symlink(outside.c_str(), (root_ + "/cache").c_str());
  EXPECT_EQ(Install(SignedPackage(1, {Item::File("cache/evil", "x")})),
            kExitExtractionFailed);
  EXPECT_FALSE(PathExists(outside + "/evil"));
}

TEST_F(InstallerTest, PackageSwappedAfterVerificationIsNotExtracted) {
  WriteFile(package_, SignedPackage(1, {Item::File("f", "good")}));
  MappedFile package(package_);
  ASSERT_EQ(PreInstall(&package, root_, {TestPublicKey("a")}),
            PreInstallResult::kPassed);
  std::string evil = dir_.Path("evil.zip");
  WriteFile(evil, SignArchive(PackageArchive(1, {Item::File("f", "evil")}),
                              TestPrivateKey("b")));
  // rename() puts a different inode at the path, while the descriptor opened for verification
  // keeps referring to the old one. Extraction has to read that descriptor; opening the path again
  // would yield "evil".
  ASSERT_EQ(rename(evil.c_str(), package_.c_str()), 0);
  ASSERT_TRUE(ExtractFiles(package.descriptor(), package_, root_, {}));
  EXPECT_EQ(ReadFile(root_ + "/f"), "good");
}

TEST_F(InstallerTest, PackageRewrittenInPlaceAfterVerificationIsNotExtracted) {
  WriteFile(package_, SignedPackage(1, {Item::File("f", "good")}));
  // An open descriptor alone is no help when the same inode is rewritten. With kPrivateCopy the
  // file is replaced by a sealed memory copy before it is mapped, so later writes to the path
  // can't reach it.
  MappedFile package(package_, MappedFile::Source::kPrivateCopy);
  ASSERT_EQ(PreInstall(&package, root_, {TestPublicKey("a")}),
            PreInstallResult::kPassed);
  // Same file, new content: truncated and written through the same inode.
  ASSERT_TRUE(WriteFile(package_, SignArchive(PackageArchive(
                                                  1, {Item::File("f", "evil")}),
                                              TestPrivateKey("b"))));
  ASSERT_TRUE(ExtractFiles(package.descriptor(), package_, root_, {}));
  EXPECT_EQ(ReadFile(root_ + "/f"), "good");
}

// Builds the package with the shell script instead of the in-memory archive helpers, so the
// installer also has to accept an archive written by external tools.
TEST_F(InstallerTest, PackageBuiltWithStandardTools) {
  std::string stage = dir_.Path("stage");
  mkdir(stage.c_str(), 0755);
  mkdir((stage + "/bin").c_str(), 0755);
  // Only the manifest is made from this list. The contents must match the files staged below, or
  // validation would fail on their digests.
  std::vector<Item> items{Item::Dir("bin"),
                          Item::File("bin/run", "#!/bin/sh\n", 0755),
                          Item::Symlink("bin/go", "run"),
                          Item::File("data", std::string(100000, 'd'))};
  WriteFile(stage + "/bin/run", "#!/bin/sh\n");
  WriteFile(stage + "/data", std::string(100000, 'd'));
  symlink("run", (stage + "/bin/go").c_str());
  WriteFile(stage + "/" + kBuildPropertyFileName, ManifestJson(7, items));
  std::string command = TestDataPath("make_signed_package.sh") + " " + stage +
                        " " + TestPrivateKey("a") + " " + TestPublicKey("a") +
                        " " + package_;
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Run({"--package", package_, "--quillo-root", root_, "--key",
                 TestPublicKey("a")}),
            kExitSuccess)
      << output_.err() << output_.out();
  // The staged file was written without asking for a mode; 0755 is the value given in the manifest
  // items.
  EXPECT_EQ(ModeOf("bin/run") & 07777, 0755u);
  EXPECT_TRUE(S_ISLNK(ModeOf("bin/go")));
  EXPECT_EQ(ReadFile(root_ + "/data"), std::string(100000, 'd'));
}

}  // namespace
}  // namespace installer
