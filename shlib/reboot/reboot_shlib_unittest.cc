/*
 * Tests the reboot library from the outside: the symbols it exports, and the packets, results and
 * log lines of its commands. Most tests start a fake watchdog on a socket in a temporary
 * directory, point the library at it through command-line switches, make a call and compare what
 * the watchdog received and what was logged. The order matters: Initialize() comes first, then the
 * watchdog must be listening and the switches set before a command is sent.
 */
#include "shlib/reboot/reboot_shlib.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "tee/test/elf_exports.h"
#include "testing/fake_watchdog/fake_watchdog.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using testing_support::LogLines;

using testing_watchdog::Action;
using testing_watchdog::FakeWatchdog;
using testing_watchdog::Step;
using Strings = std::vector<std::string>;

// An upper limit for waiting on the fake watchdog; a passing run does not use it up.
constexpr std::chrono::seconds kWait(10);
constexpr char kTimeoutSwitch[] = "watchdog-unix-socket-timeout-ms";
constexpr char kPathSwitch[] = "watchdog-unix-socket-path";

// The packet of a command: its text and one NUL.
std::string Packet(const std::string& text) {
  // The extra byte is the terminator that c_str() guarantees, so "reboot now" becomes 11 bytes.
  return std::string(text.c_str(), text.size() + 1);
}

// Each expected line is a prefix of the logged one (system errors add their
// description).
void ExpectLogStartsWith(const Strings& logged, const Strings& expected) {
  // Stops before the loop when the counts differ, as the loop indexes both lists with one counter.
  // It leaves only this helper, and the calling test goes on.
  ASSERT_EQ(logged.size(), expected.size()) << ::testing::PrintToString(logged);
  for (size_t i = 0; i < logged.size(); ++i) {
    EXPECT_TRUE(logged[i].starts_with(expected[i]))
        << logged[i] << " does not start with " << expected[i];
  }
}

// Compares the complete set of exported symbols, so a helper that leaks out of the library fails
// the test just as a missing method does. A new public method or a changed signature needs its
// mangled name updated here.
TEST(RebootLibraryTest, ExportsOnlyItsInterface) {
  auto exports = tee_test::ReadElfExports(QUILLO_REBOOT_PATH);
  ASSERT_TRUE(exports);
  EXPECT_EQ(exports->soname, "libquillo_reboot_1.0.so");
  EXPECT_EQ(exports->symbols,
            (std::set<std::string>{
                "_ZN6ondrel11RebootShlib10InitializeERKSt6vectorINSt7__"
                "cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS7_EE",
                "_ZN6ondrel11RebootShlib8FinalizeEv",
                "_ZN6ondrel11RebootShlib11IsSupportedEv",
                "_ZN6ondrel11RebootShlib23IsRebootSourceSupportedENS0_"
                "12RebootSourceE",
                "_ZN6ondrel11RebootShlib27IsFdrForNextRebootSupportedEv",
                "_ZN6ondrel11RebootShlib27IsOtaForNextRebootSupportedEv",
                "_ZN6ondrel11RebootShlib32IsClearOtaForNextRebootSupportedEv",
                "_ZN6ondrel11RebootShlib9RebootNowENS0_12RebootSourceE",
                "_ZN6ondrel11RebootShlib19SetFdrForNextRebootEv",
                "_ZN6ondrel11RebootShlib20MarkFdrForNextRebootEv",
                "_ZN6ondrel11RebootShlib19SetOtaForNextRebootEv",
                "_ZN6ondrel11RebootShlib20MarkOtaForNextRebootEv",
                "_ZN6ondrel11RebootShlib21ClearOtaForNextRebootEv"}));
}

TEST(RebootLibraryTest, EverythingIsSupported) {
  EXPECT_TRUE(RebootShlib::IsSupported());
  EXPECT_TRUE(RebootShlib::IsFdrForNextRebootSupported());
  EXPECT_TRUE(RebootShlib::IsOtaForNextRebootSupported());
  EXPECT_TRUE(RebootShlib::IsClearOtaForNextRebootSupported());
  // The enum has int as its fixed underlying type, so any int can be cast to it even though it has
  // no enumerators.
  for (int source : {-1, 0, 8, 1000}) {
    EXPECT_TRUE(RebootShlib::IsRebootSourceSupported(
        static_cast<RebootShlib::RebootSource>(source)));
  }
  RebootShlib::Finalize();
}

// Gives each test its own directory and socket path, and puts the process command line back
// afterwards.
class RebootShlibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before any switches are set, because it sets up the command line that SetSwitches()
    // then replaces.
    RebootShlib::Initialize({"test"});
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // Only a name at this point: nothing exists there until a test starts a watchdog or binds a
    // socket.
    socket_path_ = temp_dir_.GetPath().Append("watchdog").value();
  }

  // The process command line with only these switches.
  void SetSwitches(
      const std::vector<std::pair<std::string, std::string>>& switches) {
    // Replaces the whole command line rather than adding to it, so a timeout from one case cannot
    // carry over into the next.
    base::CommandLine* command_line = command_line_.GetProcessCommandLine();
    *command_line = base::CommandLine(base::FilePath("test"));
    for (const auto& [name, value] : switches) {
      command_line->AppendSwitchASCII(name, value);
    }
  }

  base::test::ScopedCommandLine command_line_;
  base::ScopedTempDir temp_dir_;
  std::string socket_path_;
};

// One call against a watchdog that follows one scripted step, with the expected result, received
// packets and log line prefixes.
struct Exchange {
  const char* what;
  std::vector<std::pair<std::string, std::string>> switches;
  Step step;
  // Calls that return void are wrapped to return true; for those, |result| says nothing and the
  // packets and log carry the test.
  std::function<bool()> call;
  bool result;
  Strings commands;
  Strings log;
};

bool Reboot(int source) {
  return RebootShlib::RebootNow(static_cast<RebootShlib::RebootSource>(source));
}

TEST_F(RebootShlibTest, Exchanges) {
  const auto reboot_now = [] { return Reboot(0); };
  const Step reply = {Action::kReply, "OK"};
  const std::string kSent = "INFO: Sent reboot command to watchdog daemon: ";
  const std::string kInvalid =
      "ERROR: Invalid watchdog-unix-socket-timeout-ms flag: ";
  // An empty reply and a closed connection both count as an answer; only silence past the timeout
  // fails. "+100" is a valid number, while " 200", "12x" and an empty value are reported and
  // replaced by 5000. Negative numbers do parse, but are refused when the socket timeout is set,
  // so no packet goes out. The largest 64-bit value must work too.
  const Exchange kCases[] = {
      {"reboot",
       {},
       reply,
       reboot_now,
       true,
       {Packet("reboot now")},
       {kSent + "reboot now"}},
      {"reboot for reset",
       {},
       reply,
       [] { return Reboot(8); },
       true,
       {Packet("reboot now")},
       {kSent + "reboot now"}},
      {"fdr",
       {},
       reply,
       [] {
         RebootShlib::SetFdrForNextReboot();
         return true;
       },
       true,
       {Packet("reboot set FDR")},
       {kSent + "reboot set FDR"}},
      {"fdr mark taken",
       {},
       reply,
       [] { return RebootShlib::MarkFdrForNextReboot(); },
       true,
       {Packet("reboot set FDR")},
       {kSent + "reboot set FDR"}},
      {"fdr mark not answered",
       {{kTimeoutSwitch, "50"}},
       {Action::kSilent, ""},
       [] { return RebootShlib::MarkFdrForNextReboot(); },
       false,
       {Packet("reboot set FDR")},
       {"ERROR: Failed to read response: "}},
      {"ota",
       {},
       reply,
       [] {
         RebootShlib::SetOtaForNextReboot();
         return true;
       },
       true,
       {Packet("reboot set OTA")},
       {kSent + "reboot set OTA"}},
      {"ota mark taken",
       {},
       reply,
       [] { return RebootShlib::MarkOtaForNextReboot(); },
       true,
       {Packet("reboot set OTA")},
       {kSent + "reboot set OTA"}},
      {"ota mark not answered",
       {{kTimeoutSwitch, "50"}},
       {Action::kSilent, ""},
       [] { return RebootShlib::MarkOtaForNextReboot(); },
       false,
       {Packet("reboot set OTA")},
       {"ERROR: Failed to read response: "}},
      {"clear ota",
       {},
       reply,
       [] {
         RebootShlib::ClearOtaForNextReboot();
         return true;
       },
       true,
       {Packet("reboot clear OTA")},
       {kSent + "reboot clear OTA"}},
      {"empty reply",
       {},
       {Action::kReply, ""},
       reboot_now,
       true,
       {Packet("reboot now")},
       {kSent + "reboot now"}},
      {"closed without reply",
       {},
       {Action::kClose, ""},
       reboot_now,
       true,
       {Packet("reboot now")},
       {kSent + "reboot now"}},
      {"no reply in time",
       {{kTimeoutSwitch, "50"}},
       {Action::kSilent, ""},
       reboot_now,
       false,
       {Packet("reboot now")},
       {"ERROR: Failed to read response: "}},
      {"plus sign",
       {{kTimeoutSwitch, "+100"}},
       reply,
       reboot_now,
       true,
       {Packet("reboot now")},
       {kSent + "reboot now"}},
      {"abc",
       {{kTimeoutSwitch, "abc"}},
       reply,
       reboot_now,
       true,
       {Packet("reboot now")},
       {kInvalid + "abc using default value: 5000", kSent + "reboot now"}},
      {"12x",
       {{kTimeoutSwitch, "12x"}},
       reply,
       reboot_now,
       true,
       {Packet("reboot now")},
       {kInvalid + "12x using default value: 5000", kSent + "reboot now"}},
      {"leading space",
       {{kTimeoutSwitch, " 200"}},
       reply,
       reboot_now,
       true,
       {Packet("reboot now")},
       {kInvalid + " 200 using default value: 5000", kSent + "reboot now"}},
      {"empty timeout",
       {{kTimeoutSwitch, ""}},
       reply,
       reboot_now,
       true,
       {Packet("reboot now")},
       {kInvalid + " using default value: 5000", kSent + "reboot now"}},
      {"-5",
       {{kTimeoutSwitch, "-5"}},
       reply,
       reboot_now,
       false,
       {},
       {"ERROR: Failed to set socket timeout: "}},
      {"-5000",
       {{kTimeoutSwitch, "-5000"}},
       reply,
       reboot_now,
       false,
       {},
       {"ERROR: Failed to set socket timeout: "}},
      {"huge",
       {{kTimeoutSwitch, "9223372036854775807"}},
       reply,
       reboot_now,
       true,
       {Packet("reboot now")},
       {kSent + "reboot now"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Created anew for each case on the same path, so the packets and connections of one case do
    // not count in another.
    FakeWatchdog watchdog(socket_path_);
    watchdog.SetScript({c.step});
    ASSERT_TRUE(watchdog.Start());
    // The table is const, so the socket path is added to a copy.
    auto switches = c.switches;
    switches.emplace_back(kPathSwitch, socket_path_);
    SetSwitches(switches);

    // Capturing starts after the setup, so only lines logged from the call onwards are compared.
    base::test::ScopedLogCapture log;
    EXPECT_EQ(c.call(), c.result);
    // The cases that send no packet must have connected as well, so this wait applies to all rows.
    ASSERT_TRUE(watchdog.WaitForConnections(1, kWait));
    EXPECT_EQ(watchdog.commands(), c.commands);
    ExpectLogStartsWith(LogLines(log), c.log);
  }
}

TEST_F(RebootShlibTest, PacketBytes) {
  FakeWatchdog watchdog(socket_path_);
  ASSERT_TRUE(watchdog.Start());
  SetSwitches({{kPathSwitch, socket_path_}});
  // Two calls on one watchdog, which must record them in this order as separate packets.
  RebootShlib::ClearOtaForNextReboot();
  ASSERT_TRUE(Reboot(3));
  const Strings commands = watchdog.commands();
  ASSERT_EQ(commands.size(), 2u);
  // "reboot clear OTA" has 16 characters and the NUL makes 17; "reboot now" comes to 10 + 1 = 11
  // below.
  EXPECT_EQ(commands[0].size(), 17u);
  EXPECT_EQ(commands[0].back(), '\0');
  EXPECT_EQ(commands[1].size(), 11u);
}

// A timeout of 0 means no time limit, not an immediate failure.
TEST_F(RebootShlibTest, ZeroTimeoutWaitsForTheReply) {
  FakeWatchdog watchdog(socket_path_);
  watchdog.SetScript({{Action::kReplyOnRelease, "done"}});
  ASSERT_TRUE(watchdog.Start());
  SetSwitches({{kPathSwitch, socket_path_}, {kTimeoutSwitch, "0"}});

  std::optional<bool> result;
  // The call blocks until the watchdog is released, so it needs a thread of its own.
  std::thread caller([&] { result = Reboot(0); });
  // The reply comes only once the command is in: a time-out would have
  // failed the call no matter how quickly this runs.
  const bool command_in = watchdog.WaitForCommands(1, kWait);
  // Released even if no command came in, so that a waiting call can end and join() returns. For
  // the same reason |command_in| is checked only after the join: leaving the test early would
  // destroy a running thread and end the process.
  watchdog.Release();
  caller.join();
  EXPECT_TRUE(command_in);
  // An unset optional does not equal true, so this also shows that the call finished.
  EXPECT_EQ(result, true);
}

TEST_F(RebootShlibTest, ConnectingToABusyWatchdogGivesUp) {
  // A watchdog that accepts nobody, with its queue already full.
  base::ScopedFD listener(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  // Zeroed so that the path is NUL-terminated after the memcpy, which copies no terminator. The
  // strict size check below keeps room for it.
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path_.size(), sizeof(address.sun_path));
  memcpy(address.sun_path, socket_path_.data(), socket_path_.size());
  const auto* any_address = reinterpret_cast<const sockaddr*>(&address);
  ASSERT_EQ(bind(listener.get(), any_address, sizeof(address)), 0);
  // With a backlog of 0, Linux still queues one connection. The |queued| socket takes that place,
  // so the library's own connect has to wait.
  ASSERT_EQ(listen(listener.get(), 0), 0);
  base::ScopedFD queued(
      socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // Succeeds without an accept, since the connection only has to enter the queue. The socket is
  // non-blocking so that the test would fail here rather than hang.
  ASSERT_EQ(connect(queued.get(), any_address, sizeof(address)), 0);
  // The 100 ms limit must cover connecting too, not just the wait for a reply.
  SetSwitches({{kPathSwitch, socket_path_}, {kTimeoutSwitch, "100"}});

  base::test::ScopedLogCapture log;
  EXPECT_FALSE(Reboot(0));
  ExpectLogStartsWith(LogLines(log),
                      {"ERROR: Failed to connect to watchdog socket: "});
}

// The two failures are told apart by how far the call gets: a missing path is reported with its
// name before connecting, while a plain file passes the existence check and fails in connect.
TEST_F(RebootShlibTest, SocketProblems) {
  const std::string missing = temp_dir_.GetPath().Append("missing").value();
  const std::string plain_file = temp_dir_.GetPath().Append("file").value();
  ASSERT_TRUE(base::WriteFile(base::FilePath(plain_file), "x"));
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> switches;
    Strings log;
  } kCases[] = {
      {"missing",
       {{kPathSwitch, missing}},
       {"ERROR: Watchdog unix socket does not exist; unable to send reboot: "
        "socket=" +
        missing}},
      {"not a socket",
       {{kPathSwitch, plain_file}},
       {"ERROR: Failed to connect to watchdog socket: "}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SetSwitches(c.switches);
    base::test::ScopedLogCapture log;
    EXPECT_FALSE(Reboot(0));
    ExpectLogStartsWith(LogLines(log), c.log);
  }
}

TEST_F(RebootShlibTest, EmptyOrAbsentPathMeansTheDeviceSocket) {
  // With a real socket at the default path, the calls below would send a reboot command to this
  // machine's watchdog.
  if (base::PathExists(base::FilePath("/dev/socket/watchdog"))) {
    GTEST_SKIP() << "this machine has a watchdog socket";
  }
  for (bool given_empty : {true, false}) {
    if (given_empty) {
      SetSwitches({{kPathSwitch, ""}});
    } else {
      SetSwitches({});
    }
    base::test::ScopedLogCapture log;
    EXPECT_FALSE(Reboot(0));
    // Compares the full line, because the path at its end is what proves which socket was chosen.
    EXPECT_EQ(
        LogLines(log),
        Strings{"ERROR: Watchdog unix socket does not exist; unable to send "
                "reboot: socket=/dev/socket/watchdog"});
  }
}

TEST_F(RebootShlibTest, PathTooLongForASocketIsRefused) {
  // A watchdog listens at the first 107 bytes of the path, and a file sits
  // at the whole path: nothing may reach the watchdog.
  const std::string dir = temp_dir_.GetPath().value() + "/";
  // A socket path field holds 108 bytes including the NUL, so 107 is the longest usable path. A
  // directory part of 30 bytes gets 77 fill characters; it must be shorter than 107 for the
  // subtraction to work.
  const std::string prefix = dir + std::string(107 - dir.size(), 'w');
  // 107 + 13 = 120 bytes. If the path were cut to fit, it would name exactly the socket that the
  // watchdog listens on.
  const std::string whole = prefix + std::string(13, 'x');
  ASSERT_EQ(prefix.size(), 107u);
  FakeWatchdog watchdog(prefix);
  ASSERT_TRUE(watchdog.Start());
  // The file makes the long path exist, so the refusal cannot come from the check for a missing
  // socket.
  ASSERT_TRUE(base::WriteFile(base::FilePath(whole), "x"));
  SetSwitches({{kPathSwitch, whole}});

  base::test::ScopedLogCapture log;
  EXPECT_FALSE(Reboot(0));
  EXPECT_EQ(
      LogLines(log),
      Strings{"ERROR: Watchdog unix socket path is too long; unable to send "
              "reboot: socket=" +
              whole});
  // The log line alone would not show that the call stopped before connecting to the shortened
  // path.
  EXPECT_EQ(watchdog.connections(), 0u);
}

}  // namespace
}  // namespace ondrel
