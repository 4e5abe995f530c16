// Every program a person runs, met the way a newcomer meets it: an unknown
// option, "--help", and words it does not take. Each row states the rule the
// program follows: its own documented rule where it has one, else refusal
// (usage on standard error, status 2, nothing touched).
//
// Each row runs in a fresh scratch directory with every device stand-in
// pointed into it, so programs that act at once touch only the scratch.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/run_program.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using base::test::ProgramResult;

// Maps the program names used in kRows to the paths of the programs to run. A new row needs its
// program listed here, because the test looks it up with at(), which throws for an unknown name.
const std::map<std::string, std::string>& Programs() {
  // Built on the first call and never deleted, so no destructor runs for it at exit.
  static const auto* const programs = new std::map<std::string, std::string>{
      {"quillo_installer", QUILLO_INSTALLER_PATH},
      {"cgroup-statsd", CGROUP_STATSD_PATH},
      {"cgroup_usage", CGROUP_USAGE_PATH},
      {"crashcount_reset", CRASHCOUNT_RESET_PATH},
      {"nand_badblocks", NAND_BADBLOCKS_PATH},
      {"macaddr_setup", MACADDR_SETUP_PATH},
      {"vitals_check", VITALS_CHECK_PATH},
      {"service", SERVICE_PATH},
      {"sockdrain", SOCKDRAIN_PATH},
      {"propctl", PROPCTL_PATH},
      {"fake_watchdog", FAKE_WATCHDOG_PATH},
      {"fake_dockd", FAKE_DOCKD_PATH},
      {"mojo_broker", MOJO_BROKER_PATH},
      {"debug_command", DEBUG_COMMAND_PATH},
      {"test_dockhost", TEST_DOCKHOST_PATH},
      {"json_pref_store_kill_writer", JSON_PREF_STORE_KILL_WRITER_PATH},
  };
  return *programs;
}

// The stream on which a row's text must appear. The text is not looked for on the other one.
enum Stream { kOut, kErr };

// Statuses a row accepts besides one exact value.
constexpr int kStopped = -100;   // A daemon that started; the test ends it.
// Both markers are negative, so they cannot be mistaken for an exit status a row might expect,
// such as 0, 1, 2 or 10.
constexpr int kZeroOrOne = -101;  // A health verdict, either way.

// One run of one program and what must come of it. |program| is a key of Programs(), and |args|
// leaves out the program's own path, which the test puts in front.
struct Row {
  const char* program;
  std::vector<std::string> args;
  int status;
  Stream stream;
  // Must appear on |stream|; "$0" stands for the program's path.
  std::string text;
  // The program did its real work (its arguments are ignored): it may
  // write below the scratch directory. Otherwise it must leave it alone.
  bool acts;
  // Shown only in the trace of a failed row; changing it does not alter what is checked.
  const char* rule;
};

// The text is searched for as a substring, so a row can give just the telling part of a message.
// The vitals_check rows leave it empty, which matches any output, and rest on their status and on
// the absence of a usage text. A kStopped row needs a real text, because its appearance is also
// the signal to stop the daemon. The sockdrain rows with one argument use it as a socket path
// relative to the empty working directory, so connecting fails and the message names the argument.
const Row kRows[] = {
    // Deliverables with a documented command line.
    {"quillo_installer", {"--bogus"}, 2, kErr,
     "Usage: quillo_installer [OPTION]...", false,
     "unknown option reported and ignored; required options missing: usage, "
     "status 2"},
    {"quillo_installer", {"--help"}, 2, kErr,
     "Usage: quillo_installer [OPTION]...", false, "--help: usage, status 2"},
    {"quillo_installer",
     {"--package=/nonexistent", "--quillo-root=/nonexistent",
      "--key=/nonexistent", "extra"},
     2, kErr, "Usage: quillo_installer [OPTION]...", false,
     "a stray word: usage, status 2"},
    {"cgroup-statsd", {"--bogus"}, kStopped, kErr, "Starting cgroups-statsd.",
     true, "other arguments are ignored: the daemon starts"},
    {"cgroup-statsd", {"--help"}, 0, kOut, "usage: $0 [-c | --cpu-load]",
     false, "--help: usage on standard output, status 0"},
    {"cgroup-statsd", {"extra"}, kStopped, kErr, "Starting cgroups-statsd.",
     true, "other arguments are ignored: the daemon starts"},
    {"cgroup_usage", {"--bogus"}, 2, kErr,
     "cgroup_usage: unknown argument --bogus\nusage: $0 [-c | --cpu-load]",
     false, "refused"},
    {"cgroup_usage", {"--help"}, 0, kOut, "usage: $0 [-c | --cpu-load]",
     false, "--help: usage on standard output, status 0"},
    {"cgroup_usage", {"extra"}, 2, kErr, "unknown argument extra\nusage: ",
     false, "refused"},
    {"macaddr_setup", {"--bogus"}, 0, kOut,
     "BT MAC address property set successfully!", true,
     "other arguments are ignored: it sets the addresses at once"},
    {"macaddr_setup", {"-h"}, 0, kErr, "Usage: $0 [-h] [--bt_only]\n", false,
     "-h: usage, status 0"},
    {"macaddr_setup", {"--help"}, 0, kOut,
     "BT MAC address property set successfully!", true,
     "only -h asks for the usage; --help is ignored like any other argument"},
    {"macaddr_setup", {"extra"}, 0, kOut,
     "BT MAC address property set successfully!", true,
     "other arguments are ignored"},
    {"vitals_check", {"--bogus"}, kZeroOrOne, kErr, "", true,
     "arguments are ignored: it runs its check"},
    {"vitals_check", {"--help"}, kZeroOrOne, kErr, "", true,
     "arguments are ignored: it runs its check"},
    {"vitals_check", {"extra"}, kZeroOrOne, kErr, "", true,
     "arguments are ignored: it runs its check"},
    {"service", {"--bogus"}, 0, kOut, "Usage: service [-h|-?]", false,
     "an unknown option asks for the usage: status 0"},
    {"service", {"-h"}, 0, kOut, "Usage: service [-h|-?]", false,
     "-h: usage, status 0"},
    {"service", {"extra"}, 10, kErr, "service: Unknown command extra", false,
     "an unknown command: status 10 and the usage"},
    {"sockdrain", {"--bogus"}, 1, kErr, "sockdrain: connect: --bogus: ", false,
     "the one argument is the socket path"},
    {"sockdrain", {"--help"}, 1, kErr, "sockdrain: connect: --help: ", false,
     "the one argument is the socket path"},
    {"sockdrain", {"path", "1", "extra"}, 1, kErr, "usage: $0 <path>", false,
     "any other number of arguments: usage, status 1"},
    // Deliverables that take no arguments: refused before any device.
    {"crashcount_reset", {"--bogus"}, 2, kErr, "usage: crashcount_reset",
     false, "refused"},
    {"crashcount_reset", {"--help"}, 2, kErr, "usage: crashcount_reset",
     false, "refused"},
    {"crashcount_reset", {"extra"}, 2, kErr, "usage: crashcount_reset", false,
     "refused"},
    {"nand_badblocks", {"--bogus"}, 2, kErr, "usage: nand_badblocks", false,
     "refused"},
    {"nand_badblocks", {"--help"}, 2, kErr, "usage: nand_badblocks", false,
     "refused"},
    {"nand_badblocks", {"extra"}, 2, kErr, "usage: nand_badblocks", false,
     "refused"},
    // Stand-ins and test helpers: --help answers, anything unknown refused.
    {"propctl", {"--bogus"}, 2, kErr, "usage: propctl", false, "refused"},
    {"propctl", {"--help"}, 0, kOut, "usage: propctl", false, "usage"},
    {"propctl", {"list", "extra"}, 2, kErr, "usage: propctl", false,
     "refused"},
    {"fake_watchdog", {"--bogus"}, 2, kErr,
     "unknown argument --bogus\nusage: fake_watchdog", false, "refused"},
    {"fake_watchdog", {"--help"}, 0, kOut, "usage: fake_watchdog", false,
     "usage"},
    {"fake_watchdog", {"extra"}, 2, kErr, "usage: fake_watchdog", false,
     "refused"},
    {"fake_dockd", {"--bogus"}, 2, kErr,
     "unknown argument --bogus\n\nUsage: fake_dockd", false, "refused"},
    {"fake_dockd", {"--help"}, 0, kOut, "Usage: fake_dockd", false, "usage"},
    {"fake_dockd", {"extra"}, 2, kErr, "unknown argument extra", false,
     "refused"},
    {"mojo_broker", {"--bogus"}, 2, kErr,
     "unknown argument --bogus\nUsage: mojo_broker", false, "refused"},
    {"mojo_broker", {"--help"}, 0, kOut, "Usage: mojo_broker", false,
     "usage"},
    {"mojo_broker", {"extra"}, 2, kErr, "unknown argument extra", false,
     "refused"},
    {"debug_command", {"--bogus", "svc"}, 2, kErr,
     "unknown argument --bogus\nUsage: debug_command", false, "refused"},
    {"debug_command", {"--help"}, 0, kOut, "Usage: debug_command", false,
     "usage"},
    {"debug_command", {}, 1, kErr, "Usage: debug_command", false,
     "no service named: usage, status 1"},
    {"test_dockhost", {"--help"}, 0, kOut, "Usage: test_dockhost", false,
     "usage (other switches are the daemon's, which ignores unknown ones)"},
    {"json_pref_store_kill_writer", {"--help"}, 0, kOut,
     "usage: json_pref_store_kill_writer", false, "usage"},
    {"json_pref_store_kill_writer", {"a", "b"}, 2, kErr,
     "usage: json_pref_store_kill_writer", false, "refused"},
};

// Fills in the path wherever a row says "$0": with the path /b/sockdrain, "usage: $0 <path>"
// becomes "usage: /b/sockdrain <path>". A text without "$0" comes back unchanged.
std::string ReplaceProgram(std::string text, const std::string& path) {
  // The search goes on behind the inserted path, so a path that itself contained "$0" would not be
  // replaced again without end.
  for (size_t at = text.find("$0"); at != std::string::npos;
       at = text.find("$0", at + path.size())) {
    text.replace(at, 2, path);
  }
  return text;
}

// Files and directories below |dir|, other than the ones made beforehand.
std::vector<std::string> Written(const base::FilePath& dir,
                                 const std::vector<std::string>& made) {
  std::vector<std::string> written;
  // Directories are listed as well as files, so a program that only creates an empty directory is
  // noticed too.
  base::FileEnumerator entries(
      dir, /*recursive=*/true,
      base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
  for (base::FilePath path = entries.Next(); !path.empty();
       path = entries.Next()) {
    // Cuts off |dir| and the slash after it: below /t/ab, the entry /t/ab/cwd/x becomes "cwd/x".
    // |dir| must therefore not end in a slash.
    std::string name = path.value().substr(dir.value().size() + 1);
    // Whole relative names are compared, so "cwd" is skipped but "cwd/x" is reported: writing into
    // a directory made beforehand still counts.
    if (std::find(made.begin(), made.end(), name) == made.end())
      written.push_back(name);
  }
  return written;
}

// Runs the rows one after another, each in its own scratch directory. The checks on a program's
// behavior are EXPECTs, so one program breaking its rule does not hide the rows after it; only a
// failure to set up the scratch ends the test early.
TEST(ProgramArgumentsTest, EachProgramFollowsItsRule) {
  for (const Row& row : kRows) {
    const std::string& path = Programs().at(row.program);
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(testing::Message() << row.program << " "
                                    << testing::PrintToString(row.args)
                                    << ": " << row.rule);

    // Lives for one row only, so nothing a program writes can be blamed on the next one.
    base::ScopedTempDir scratch;
    ASSERT_TRUE(scratch.CreateUniqueTempDir());
    const std::string root = scratch.GetPath().value();
    // These exist before the program starts and are left out of the comparison afterwards. The
    // other paths handed over below, such as "property" or "tee", are not created here, so their
    // appearance counts as something the program wrote.
    const std::vector<std::string> made = {"cwd", "tmp", "binder"};
    for (const std::string& dir : made)
      ASSERT_TRUE(base::CreateDirectory(scratch.GetPath().Append(dir)));
    base::test::RunProgramOptions options;
    options.working_directory = root + "/cwd";
    options.environment = {
        {"TMPDIR", root + "/tmp"},
        {"HOME", root + "/cwd"},
        {"PROPERTY_STANDIN_DIR", root + "/property"},
        {"DEVICE_LOG_DIR", root + "/device_log"},
        {"TEE_STANDIN_DIR", root + "/tee"},
        {"BINDER_STANDIN_DIR", root + "/binder"},
        {"CGROUP_STANDIN_ROOT", root + "/cgroup"},
        {"CGROUP_STANDIN_STATSD_SOCKET", root + "/cgroup-statsd"},
        {"METRICS_STANDIN_FILE", root + "/metrics.log"},
    };
    const std::string text = ReplaceProgram(row.text, path);
    // A daemon does not end by itself, so the run is told to stop it once the expected text has
    // appeared.
    if (row.status == kStopped) options.stop_when_output_holds = text;

    ProgramResult result = base::test::RunProgram(argv, options);
    // Added only after the run because it quotes the output; it goes with each failure reported
    // below.
    SCOPED_TRACE("stdout:\n" + result.out + "\nstderr:\n" + result.err);

    if (row.status == kStopped) {
      // A daemon that ended on its own has failed its row, whatever its status, so the status is
      // only printed.
      EXPECT_TRUE(result.stopped) << "it ended (status " << result.status
                                  << ") instead of running";
    } else if (row.status == kZeroOrOne) {
      // The program checks the machine the test runs on, so either verdict is right: an uptime
      // below 180 seconds gives 0, and a thermal file that cannot be opened gives 1.
      EXPECT_TRUE(result.status == 0 || result.status == 1) << result.status;
      // Leaving out the first letter catches both "Usage:" and "usage:".
      EXPECT_EQ(result.err.find("sage:"), std::string::npos)  // No usage.
          << result.err;
    } else {
      EXPECT_EQ(result.status, row.status);
    }
    const std::string& stream = row.stream == kOut ? result.out : result.err;
    // For a stopped daemon this looks for the same text that ended the run.
    EXPECT_NE(stream.find(text), std::string::npos) << "missing: " << text;
    if (!row.acts) {
      // Comparing with an empty list, instead of testing for emptiness, makes a failure print the
      // names of the entries left behind.
      EXPECT_EQ(Written(scratch.GetPath(), made), std::vector<std::string>());
    }
  }
}

}  // namespace
}  // namespace ondrel
