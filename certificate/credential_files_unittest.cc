/*
 * Runs the credential readers on real files in a temporary directory that stands in for the
 * factory partition and the default chain location. The tests choose a source by switch,
 * environment variable or default file, then check the result, the output string and, in some, the
 * log. The binary also defines read() itself, which goes straight to the kernel except for the one
 * path named in g_failing_path. That path is set just before the reader runs and cleared right
 * after, so other file access is not disturbed.
 */
#include "certificate/credential_files.h"

#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "certificate/test/scoped_default_credential_files.h"
#include "gtest/gtest.h"

// Reads of one file fail with EIO after handing out its first bytes, as a
// failing device can: the test binary's read() stands in front of libc's.
namespace {
// Empty turns the fault off. The value is compared with the text of a /proc/self/fd link, so it
// must be an absolute path with symbolic links already resolved, or nothing fails.
std::string g_failing_path;
// Must be smaller than the test file, so that some bytes arrive before the error does.
constexpr size_t kBytesBeforeFailure = 4;

bool IsFailingFile(int fd) {
  // Reads anywhere in the process can pass through here; this spares them the readlink() while no
  // fault is set.
  if (g_failing_path.empty()) return false;
  char target[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink() adds no terminating NUL, so the string is built from the returned length. A failed
  // call gives -1 and counts as no match.
  ssize_t n = readlink(link.c_str(), target, sizeof(target));
  return n > 0 && std::string(target, n) == g_failing_path;
}
}  // namespace

// C linkage and libc's signature give this function the symbol name that callers of read() look
// for.
extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  if (IsFailingFile(fd)) {
    // The file offset is the only state. With 16 bytes of content, the first call at offset 0 is
    // cut to 4 bytes and the next, at offset 4, gets EIO. Opening the file again starts the
    // sequence over.
    if (lseek(fd, 0, SEEK_CUR) >= static_cast<off_t>(kBytesBeforeFailure)) {
      errno = EIO;
      return -1;
    }
    count = std::min(count, kBytesBeforeFailure);
  }
  // Calling read() here would recurse; syscall() also reports errors as -1 with errno set, as
  // callers expect.
  return syscall(SYS_read, fd, buffer, count);
}

namespace ondrel {
namespace {

class CredentialFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // The directory has to exist first, because the default files are placed below its path.
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    defaults_.PointAt(dir_.GetPath());
  }

  std::string Path(const std::string& name) const {
    return dir_.GetPath().Append(name).value();
  }
  void Write(const std::string& path, const std::string& content) {
    ASSERT_TRUE(base::WriteFile(base::FilePath(path), content));
  }

  // Members are destroyed in reverse order: the command line is restored and the default paths are
  // reset before the directory they point into is removed.
  base::ScopedTempDir dir_;
  test::ScopedDefaultCredentialFiles defaults_;
  base::test::ScopedCommandLine command_line_;
};

// An empty switch or variable counts as not given, so the search moves on to the next source.
TEST_F(CredentialFilesTest, SourceSelection) {
  struct Case {
    const char* name;
    std::optional<std::string> switch_value;
    std::optional<std::string> env_value;
    const char* expected_content;  // null: read fails
  };
  // The last two rows name a path explicitly. A readable default file exists by then, so falling
  // back to it would return true and be noticed.
  const Case kCases[] = {
      {"switch wins", "switch.crt", "env.crt", "from switch"},
      {"empty switch falls to env", "", "env.crt", "from env"},
      {"env", std::nullopt, "env.crt", "from env"},
      {"empty env falls to default", std::nullopt, "", "from default"},
      {"default", std::nullopt, std::nullopt, "from default"},
      {"missing file", "absent.crt", std::nullopt, nullptr},
      {"dot-dot refused", "../x/switch.crt", std::nullopt, nullptr},
  };
  Write(Path("switch.crt"), "from switch");
  Write(Path("env.crt"), "from env");
  Write(defaults_.client_cert, "from default");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    base::CommandLine* cl = command_line_.GetProcessCommandLine();
    // The command line lasts for the whole test, so the previous row's switch has to go first.
    cl->RemoveSwitch(kClientCertSwitch);
    if (c.switch_value) {
      cl->AppendSwitchASCII(kClientCertSwitch,
                            c.switch_value->empty() ? ""
                                                    : Path(*c.switch_value));
    }
    // Rebuilt for each row, so the variable is put back before the next one. The one-argument form
    // leaves it unset, which differs from the empty value tested above.
    std::optional<base::ScopedEnvironmentVariableOverride> env;
    if (c.env_value) {
      env.emplace(kClientCertEnv,
                  c.env_value->empty() ? "" : Path(*c.env_value));
    } else {
      env.emplace(kClientCertEnv);
    }
    // Old content shows that a failed read clears the string and does not merely leave it alone.
    std::string out = "stale";
    EXPECT_EQ(ReadClientCertificate(&out), c.expected_content != nullptr);
    EXPECT_EQ(out, c.expected_content ? c.expected_content : "");
  }
}

TEST_F(CredentialFilesTest, DefaultAndFailureLogLines) {
  base::ScopedEnvironmentVariableOverride cert_env(kClientCertEnv);
  base::ScopedEnvironmentVariableOverride key_env(kClientPrivKeyEnv);
  base::test::ScopedLogCapture log;
  std::string out;
  // Nothing has been written yet, so both reads choose the default file and then fail, logging one
  // line for each step. Only the certificate's failure line contains the path.
  EXPECT_FALSE(ReadClientCertificate(&out));
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_ERROR,
      "Client certificate file is not specified, using default."));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Couldn't load client certificate from file: " +
                               defaults_.client_cert));
  EXPECT_FALSE(ReadClientPrivateKey(&out));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Private key file is not specified, using default."));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Couldn't load client certificate private key."));

  // The explicit length keeps the leading NUL, which would otherwise end the string at once. The
  // bytes must come back unchanged.
  Write(defaults_.client_privkey, std::string("\0\x01\xff", 3));
  EXPECT_TRUE(ReadClientPrivateKey(&out));
  EXPECT_EQ(out, std::string("\0\x01\xff", 3));
}

// A read that fails part-way leaves nothing behind: a truncated key blob
// must never reach the TEE.
TEST_F(CredentialFilesTest, FailedReadLeavesOutputEmpty) {
  struct Case {
    const char* name;
    const char* switch_name;
    bool (*read)(std::string*);
  };
  // The chain reader belongs here too: its path comes from a switch, so a failed read is an error
  // and not an absent optional file.
  const Case kCases[] = {
      {"certificate", kClientCertSwitch, &ReadClientCertificate},
      {"private key", kClientPrivKeySwitch, &ReadClientPrivateKey},
      {"chain", kClientCertChainSwitch, &ReadClientCertificateChain},
  };
  const std::string path = Path("failing");
  Write(path, "0123456789abcdef");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A command line per row keeps one reader's switch from staying set for the next.
    base::test::ScopedCommandLine command_line;
    command_line.GetProcessCommandLine()->AppendSwitchASCII(c.switch_name,
                                                            path);
    g_failing_path = path;
    std::string out = "stale";
    EXPECT_FALSE(c.read(&out));
    g_failing_path.clear();
    EXPECT_EQ(out, "");
  }
}

TEST_F(CredentialFilesTest, ChainIsOptionalOnlyAtTheDefaultPath) {
  base::ScopedEnvironmentVariableOverride env(kClientCertChainEnv);
  {
    base::test::ScopedLogCapture log;
    std::string out = "stale";
    EXPECT_TRUE(ReadClientCertificateChain(&out));
    EXPECT_EQ(out, "");
    // Not even the notice about using the default is logged, unlike for the certificate and key.
    EXPECT_TRUE(log.records().empty());
  }
  {
    // Names the same absent file as the default, so only the way the path was chosen differs from
    // the block above.
    command_line_.GetProcessCommandLine()->AppendSwitchASCII(
        kClientCertChainSwitch, defaults_.client_cert_chain);
    base::test::ScopedLogCapture log;
    std::string out;
    EXPECT_FALSE(ReadClientCertificateChain(&out));
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                             "Couldn't load client certificate chain."));
  }
}

TEST_F(CredentialFilesTest, CertificateAndChain) {
  base::ScopedEnvironmentVariableOverride e1(kClientCertEnv);
  base::ScopedEnvironmentVariableOverride e2(kClientCertChainEnv);
  std::string cert, chain = "untouched";
  // The certificate is read first; when that fails the chain output is not even cleared.
  EXPECT_FALSE(ReadClientCertificateAndChain(&cert, &chain));
  EXPECT_EQ(chain, "untouched");
  Write(defaults_.client_cert, "cert");
  Write(defaults_.client_cert_chain, "chain");
  EXPECT_TRUE(ReadClientCertificateAndChain(&cert, &chain));
  EXPECT_EQ(cert, "cert");
  EXPECT_EQ(chain, "chain");
}

}  // namespace
}  // namespace ondrel
