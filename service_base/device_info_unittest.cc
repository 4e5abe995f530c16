/*
 * Checks DeviceInfo against a fake system-information object whose fields the tests set directly.
 * Most cases name an interface that should not exist, so the MAC lookup fails in the same way on
 * every host. The one that needs real MAC addresses runs in a child process with its own network
 * namespace. Log lines are compared too, since they show which interface was chosen and that the
 * MAC is redacted.
 */
#include "service_base/device_info.h"

#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using testing_support::LogLines;

using Strings = std::vector<std::string>;

constexpr char kZeroMac[] = "00:00:00:00:00:00";

// Whether every expected line was logged, in this order, among others.
bool LoggedInOrder(const Strings& logged, const Strings& expected) {
  // The search resumes just past the previous match, so one logged line cannot satisfy two
  // expected ones. With "a", "x", "b" logged, "a", "b" passes and "b", "a" fails.
  auto next = logged.begin();
  for (const std::string& line : expected) {
    next = std::find(next, logged.end(), line);
    if (next == logged.end()) return false;
    ++next;
  }
  return true;
}

class DeviceInfoTest : public ::testing::Test {
 protected:
  void SetInterfaceSwitch(const std::string& name) {
    command_line_.GetProcessCommandLine()->AppendSwitchASCII(
        kNetifForUniqueIdsSwitch, name);
  }

  base::test::ScopedCommandLine command_line_;
  FakeQuilloSysInfo sys_info_;
};

TEST_F(DeviceInfoTest, MissingInterfaceAndSerialGiveTheZeroMac) {
  SetInterfaceSwitch("nosuch0");
  // Set but not used: the log line below names nosuch0, which shows that the switch takes
  // precedence.
  sys_info_.wifi_interface = "wlan0";
  base::test::ScopedLogCapture log;
  DeviceInfo info(&sys_info_);
  EXPECT_EQ(info.mac_address(), kZeroMac);
  EXPECT_EQ(info.GetSerialNumber(), kZeroMac);
  EXPECT_TRUE(LoggedInOrder(LogLines(log),
                            {"ERROR: Cannot get MAC address.",
                             "INFO: MAC address for nosuch0: [REDACTED]",
                             "ERROR: Use MAC address for serial number."}))
      << ::testing::PrintToString(LogLines(log));
}

TEST_F(DeviceInfoTest, FactorySerialAndForwardedQuestions) {
  SetInterfaceSwitch("nosuch0");
  // The MAC lookup still fails here, but a factory serial means the fallback and its error line
  // must not appear.
  sys_info_.serial_number = "AB12CD";
  sys_info_.device_model = "Dock 1";
  sys_info_.manufacturer = "Maker";
  sys_info_.product_name = "dock";
  sys_info_.build_type = QuilloSysInfo::kBetaBuild;
  sys_info_.release_channel = "beta-channel";
  base::test::ScopedLogCapture log;
  DeviceInfo info(&sys_info_);
  EXPECT_EQ(info.GetSerialNumber(), "AB12CD");
  const Strings logged = LogLines(log);
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       "ERROR: Use MAC address for serial number."),
            0);

  // Asked afresh on every call.
  sys_info_.device_model = "Dock 2";
  // The serial was read at construction, so the expectation below still wants AB12CD, while the
  // model changes to Dock 2.
  sys_info_.serial_number = "CHANGED";
  EXPECT_EQ(info.GetDeviceModel(), "Dock 2");
  EXPECT_EQ(info.GetDeviceModelName(), "Dock 2");
  EXPECT_EQ(info.GetManufacturer(), "Maker");
  EXPECT_EQ(info.GetProductName(), "dock");
  EXPECT_EQ(info.GetBuildType(), QuilloSysInfo::kBetaBuild);
  EXPECT_EQ(info.GetReleaseChannel(), "beta-channel");
  EXPECT_EQ(info.GetSerialNumber(), "AB12CD");
  EXPECT_EQ(info.GetBuildVersion(), "3.72.386727");
  EXPECT_EQ(info.ReservedInteger(), 3);
}

// The second object finds the slot taken and leaves it alone, and its destruction clears nothing
// because the slot does not hold it. Once the first is gone the slot is empty, so the third takes
// it.
TEST_F(DeviceInfoTest, FirstProviderIsTheProcessWideOne) {
  SetInterfaceSwitch("nosuch0");
  // Holds only if no provider from an earlier test is still alive.
  EXPECT_EQ(DeviceInfoProvider::Get(), nullptr);
  auto first = std::make_unique<DeviceInfo>(&sys_info_);
  EXPECT_EQ(DeviceInfoProvider::Get(), first.get());
  auto second = std::make_unique<DeviceInfo>(&sys_info_);
  EXPECT_EQ(DeviceInfoProvider::Get(), first.get());
  second.reset();
  EXPECT_EQ(DeviceInfoProvider::Get(), first.get());
  first.reset();
  EXPECT_EQ(DeviceInfoProvider::Get(), nullptr);
  auto third = std::make_unique<DeviceInfo>(&sys_info_);
  EXPECT_EQ(DeviceInfoProvider::Get(), third.get());
}

TEST(CreateSysInfoTest, MadeByTheLibrary) {
  std::unique_ptr<QuilloSysInfo> sys_info = CreateSysInfo();
  ASSERT_TRUE(sys_info);
  EXPECT_EQ(sys_info->GetReservedValue(), "");
}

// Runs |body| in a child process with a network namespace of its own that
// holds a veth pair "dockv0" (02:00:5e:10:20:30, up, with a documentation
// address) and "dockv1" (02:00:5e:10:20:31). The child's failures fail the
// test.
void InNetworkNamespace(const std::function<void()>& body) {
  // The fork comes before unshare, so only the child leaves the host's network; the namespace and
  // its interfaces go away with it.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 77 and 78 mark a failed setup, apart from the 0 or 1 that reports the body's result.
    // Entering a new network namespace needs privileges that a test host may not grant.
    if (unshare(CLONE_NEWNET) != 0) _exit(77);
    if (system("ip link add dockv0 address 02:00:5e:10:20:30 type veth "
               "peer name dockv1 address 02:00:5e:10:20:31 && "
               "ip addr add 192.0.2.10/24 dev dockv0 && "
               "ip link set dockv0 up") != 0) {
      _exit(78);
    }
    body();
    // Expectation failures live in the child's copy of the test state, so the exit status carries
    // them to the parent. _exit also keeps the child from returning into the test runner or
    // running exit handlers inherited from the parent.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read and fails the test here.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78) {
    // Returns from this helper only; a caller with code after the call would carry on.
    GTEST_SKIP() << "no network namespace with a veth pair here";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DeviceInfoTest, MacOfARealInterface) {
  InNetworkNamespace([this] {
    // An empty switch falls back to the Wi-Fi interface, and a given switch overrides it. The fake
    // reports no serial number, so each MAC is expected as the serial as well.
    const struct {
      std::string netif_switch;
      std::string wifi_interface;
      std::string mac;
      std::string log;
    } kCases[] = {
        {"", "dockv0", "02:00:5E:10:20:30",
         "INFO: MAC address for dockv0: [REDACTED]"},
        {"dockv1", "dockv0", "02:00:5E:10:20:31",
         "INFO: MAC address for dockv1: [REDACTED]"},
        {"lo", "dockv0", kZeroMac, "INFO: MAC address for lo: [REDACTED]"},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.netif_switch);
      // Scoped to one round, so a switch added for one case is gone before the next.
      base::test::ScopedCommandLine command_line;
      if (!c.netif_switch.empty()) {
        command_line.GetProcessCommandLine()->AppendSwitchASCII(
            kNetifForUniqueIdsSwitch, c.netif_switch);
      }
      sys_info_.wifi_interface = c.wifi_interface;
      base::test::ScopedLogCapture log;
      DeviceInfo info(&sys_info_);
      EXPECT_EQ(info.mac_address(), c.mac);
      EXPECT_EQ(info.GetSerialNumber(), c.mac);
      EXPECT_TRUE(LoggedInOrder(LogLines(log), {c.log}))
          << ::testing::PrintToString(LogLines(log));
    }

    // With no name at all the first configured interface that is not a
    // loopback one is used and named in the log.
    base::test::ScopedCommandLine command_line;
    sys_info_.wifi_interface = "";
    base::test::ScopedLogCapture log;
    DeviceInfo info(&sys_info_);
    EXPECT_EQ(info.mac_address(), "02:00:5E:10:20:30");
    EXPECT_TRUE(LoggedInOrder(LogLines(log),
                              {"INFO: MAC address for dockv0: [REDACTED]"}))
        << ::testing::PrintToString(LogLines(log));
  });
}

}  // namespace
}  // namespace ondrel
