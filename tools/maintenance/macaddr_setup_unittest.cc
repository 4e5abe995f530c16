/*
 * Tests the address parser, the generator, the two setters and the whole program flow. The fixture
 * points the factory directory at a temporary one and gives the properties a directory inside it;
 * Factory writes the address file, and Run calls RunMacaddrSetup and returns what it printed. The
 * last test changes a real interface inside a private network namespace and is skipped where none
 * can be had.
 */
#include "tools/maintenance/macaddr_setup.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "net/test/network_namespace.h"
#include "platform/properties/properties.h"
#include "service_base/factory_path.h"

namespace ondrel::maintenance {
namespace {

using std::chrono::milliseconds;

struct Printed {
  std::string out;
  std::string err;
};

class MacaddrSetupTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    properties_.emplace("PROPERTY_STANDIN_DIR",
                        dir_.GetPath().value() + "/properties");
    ASSERT_TRUE(base::PathService::Override(DIR_FACTORY, dir_.GetPath()));
    // Has to be the path that RunMacaddrSetup builds from the factory directory and
    // kFactoryMacFileName, or the content written by Factory would go unread.
    factory_ = dir_.GetPath().value() + "/mac_addr";
  }
  void TearDown() override {
    // The override belongs to the process, not the fixture, and would otherwise outlive the
    // directory it points to.
    base::PathService::RemoveOverrideForTests(DIR_FACTORY);
  }

  void Factory(const std::string& content) {
    ASSERT_TRUE(base::WriteFile(base::FilePath(factory_), content));
  }

  Printed Run(std::vector<const char*> argv) {
    // Supplies the program name that argv[0] must hold; the usage message prints it.
    argv.insert(argv.begin(), "/bin/macaddr_setup");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Expects status 0 on each run, whatever the setters report. The zero pause keeps failed
    // attempts from slowing the tests.
    EXPECT_EQ(RunMacaddrSetup(static_cast<int>(argv.size()), argv.data(),
                              milliseconds(0)),
              0);
    Printed printed;
    printed.out = testing::internal::GetCapturedStdout();
    printed.err = testing::internal::GetCapturedStderr();
    return printed;
  }

  static std::string Property(const char* name) {
    char value[PROPERTY_VALUE_MAX];
    // The default tells a property that was never written from one set to empty text.
    property_get(name, value, "unset");
    return value;
  }

  base::ScopedTempDir dir_;
  std::optional<base::ScopedEnvironmentVariableOverride> properties_;
  std::string factory_;
};

TEST_F(MacaddrSetupTest, FactoryLines) {
  const std::string invalid = "Invalid MAC address detected: ";
  const std::string random =
      "Invalid number of mac addresses. Expected 2. Generating random mac "
      "addresses.\n";
  // Here err is only the start of the message. The path is known at run time, so the loop appends
  // it and the line break.
  struct Case {
    std::string content;
    std::vector<MacAddress> addresses;
    std::string err;
  } cases[] = {
      {"001a11223344\nAABBCCDDEEFF\n",
       {{0x00, 0x1a, 0x11, 0x22, 0x33, 0x44},
        {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}},
       ""},
      {"001a11223344\n0a0b0c0d0e0f",
       {{0, 0x1a, 0x11, 0x22, 0x33, 0x44},
        {0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}},
       ""},
      {"001a11g23344\n", {}, invalid + "001a11g23344, while parsing file: "},
      {"000000000000\n", {}, invalid + "000000000000, while parsing file: "},
      {"001a11223344\r\n",
       {},
       invalid + "001a11223344\r, while parsing file: "},
      {"0x1a11223344\n", {}, invalid + "0x1a11223344, while parsing file: "},
      {"+01a11223344\n", {}, invalid + "+01a11223344, while parsing file: "},
      {" 01a11223344\n", {}, invalid + " 01a11223344, while parsing file: "},
      {"001a1122334\n", {}, invalid + "001a1122334, while parsing file: "},
      {"\n", {}, invalid + ", while parsing file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Factory(c.content);
    std::vector<MacAddress> addresses;
    testing::internal::CaptureStderr();
    ReadFactoryMacAddresses(factory_, &addresses);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(addresses, c.addresses);
    EXPECT_EQ(err, c.err.empty() ? "" : c.err + factory_ + "\n");
  }
  std::vector<MacAddress> none;
  // A file that cannot be opened adds nothing to the list.
  ReadFactoryMacAddresses(factory_ + ".missing", &none);
  EXPECT_TRUE(none.empty());
}

TEST_F(MacaddrSetupTest, RandomAddressesAreLocalAndIndividual) {
  // A first byte without the masks would still have the right two low bits one time in four, so a
  // single round would prove little.
  for (int i = 0; i < 64; ++i) {
    MacAddress address = GenerateRandomMacAddress();
    EXPECT_EQ(address[0] & 0x03, 0x02);
  }
}

TEST_F(MacaddrSetupTest, BluetoothPropertyText) {
  char text[18];
  EXPECT_EQ(MacAddressToString({0x00, 0x1a, 0x11, 0x22, 0x33, 0x44}, text), 17);
  EXPECT_STREQ(text, "00:1a:11:22:33:44");

  testing::internal::CaptureStderr();
  EXPECT_FALSE(SetBluetoothMacAddress(kBluetoothAddressProperty, {}));
  // The address is refused before the interface is used, so it does not matter whether eth0
  // exists.
  EXPECT_FALSE(SetWifiMacAddress("eth0", {}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Invalid BT MAC address given\nInvalid Wifi MAC address given\n");
  testing::internal::CaptureStderr();
  // The address is valid, so the failure can come only from the property name.
  EXPECT_FALSE(
      SetBluetoothMacAddress("bad key with blanks", {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Failed to set BT MAC address property!\n");
}

TEST_F(MacaddrSetupTest, ProgramFlows) {
  const std::string random =
      "Invalid number of mac addresses. Expected 2. Generating random mac "
      "addresses.\n";
  const std::string bt_ok = "BT MAC address property set successfully!\n";

  Printed help = Run({"-h"});
  EXPECT_EQ(help.err, "Usage: /bin/macaddr_setup [-h] [--bt_only]\n");
  EXPECT_EQ(help.out, "");
  // Shows that asking for help returns before any address is set.
  EXPECT_EQ(Property(kBluetoothAddressProperty), "unset");
  EXPECT_EQ(Run({"--h"}).err, help.err);

  // Two valid lines, no Wi-Fi interface named.
  Factory("001a11223344\n001A11223355\n");
  // The Wi-Fi error does not stop the run. Bluetooth gets the second line, and its upper-case 1A
  // comes out as 1a.
  Printed both = Run({});
  EXPECT_EQ(both.err, "Error getting wifi interface.");
  EXPECT_EQ(both.out, bt_ok);
  EXPECT_EQ(Property(kBluetoothAddressProperty), "00:1a:11:22:33:55");

  // Bluetooth only: no Wi-Fi message at all.
  Printed bt_only = Run({"-bt_only", "ignored"});
  EXPECT_EQ(bt_only.err, "");
  EXPECT_EQ(bt_only.out, bt_ok);

  // Three valid lines: the first two are used.
  Factory("001a11223344\n001a11223366\n001a11223377\n");
  Printed three = Run({"--bt_only"});
  // The message is printed for three addresses as well, yet the property below holds the second
  // line and no random address.
  EXPECT_EQ(three.err, random);
  EXPECT_EQ(Property(kBluetoothAddressProperty), "00:1a:11:22:33:66");

  // No file: both made up.
  base::DeleteFile(base::FilePath(factory_));
  Printed missing = Run({"--bt_only"});
  EXPECT_EQ(missing.err, random);
  EXPECT_EQ(missing.out, bt_ok);
  // The address is random, so only its length and the two low bits of its first byte can be
  // predicted.
  std::string text = Property(kBluetoothAddressProperty);
  ASSERT_EQ(text.size(), 17u);
  EXPECT_EQ(std::stoi(text.substr(0, 2), nullptr, 16) & 0x03, 0x02);
}

// The hardware address of |interface| in the calling thread's namespace.
std::optional<MacAddress> HardwareAddress(const std::string& interface) {
  // The socket carries no traffic; it only gives ioctl a way to ask the kernel about an interface.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request = {};
  // ifr_name has room for 15 characters and the terminator, so longer names must not be passed.
  strcpy(request.ifr_name, interface.c_str());
  std::optional<MacAddress> result;
  // An unknown interface makes the request fail and leaves the result empty, which differs from an
  // all-zero address.
  if (ioctl(fd, SIOCGIFHWADDR, &request) == 0) {
    result.emplace();
    memcpy(result->data(), request.ifr_hwaddr.sa_data, 6);
  }
  close(fd);
  return result;
}

TEST_F(MacaddrSetupTest, SetsTheAddressOfARealInterface) {
  std::string why_not;
  bool ran = net::RunInPrivateNetworkNamespace(
      [&] {
        // veth interfaces come in pairs; wlt1 is only the required peer and is not examined.
        ASSERT_TRUE(net::RunIp("link add wlt0 type veth peer name wlt1"));
        ASSERT_TRUE(base::WriteFile(base::FilePath(factory_),
                                    "02aabbccddee\n001a11223344\n"));
        // Naming the interface makes Run take the Wi-Fi branch that the other flows leave out.
        ASSERT_EQ(property_set("wifi.interface", "wlt0"), 0);
        Printed printed = Run({});
        EXPECT_EQ(printed.out,
                  "Success in setting MAC address for wlt0 in 1 attempts.\n"
                  "BT MAC address property set successfully!\n");
        EXPECT_EQ(printed.err, "");
        // Reads the address back from the kernel, so the test does not rest on the success message
        // alone.
        EXPECT_EQ(HardwareAddress("wlt0"),
                  (MacAddress{0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}));

        // An interface that never accepts the address.
        testing::internal::CaptureStderr();
        // No wlt9 exists in this namespace, so all 50 attempts fail and the last error is the one
        // reported.
        EXPECT_FALSE(
            SetWifiMacAddress("wlt9", {2, 1, 1, 1, 1, 1}, milliseconds(0)));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error setting MAC address for wlt9, No such device after "
                  "50 attempts.\n");
      },
      &why_not);
  if (!ran) GTEST_SKIP() << "no private network namespace here: " << why_not;
}

}  // namespace
}  // namespace ondrel::maintenance
