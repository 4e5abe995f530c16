/*
 * Checks the device facts from their sources to the finished log. The first tests write properties
 * and a hardware file through the device fixture, read them back with Read() and compare both the
 * fields and the captured warnings. DeviceInfoTable skips the file and hands FillDeviceInfo a
 * ready HardwareInfo with faked identity strings, one row per exclusion rule. The refresh window
 * needs no device, so its table runs without the fixture and probes the edges of the window and
 * the days around both clock changes.
 */
#include "metrics/device_log_info.h"

#include <string>

#include "base/test/scoped_log_capture.h"
#include "base/time/time.h"
#include "gtest/gtest.h"
#include "metrics/test/device_fixture.h"
#include "service_base/metrics_hashes.h"
#include "system/reboot/reboot_util.h"

namespace ondrel {
namespace {

using ::metrics::QuilloLogsProto;

class DeviceLogInfoTest : public testing::Test {
 protected:
  // Looks up the path and reads the file afresh on each call, so a test can rewrite the file
  // between two reads.
  HardwareInfo Read() {
    return ReadHardwareInfo(device_.properties(), GetHardwareInfoFilePath());
  }

  test::DeviceFixture device_;
};

TEST_F(DeviceLogInfoTest, HardwareFileLiesTwoLevelsAboveHome) {
  EXPECT_EQ(GetHardwareInfoFilePath(), device_.hardware_file());
}

TEST_F(DeviceLogInfoTest, HardwareFactsFromPropertiesAndFile) {
  test::DeviceFixture::SetProperty("persist.color", "charcoal");
  test::DeviceFixture::SetProperty("ro.hardware", "board-x");
  // The input mixes good lines with the odd ones: a repeated key, spaces around the equals sign,
  // blank lines, a missing value, a second equals sign and a key that is not in the table.
  device_.WriteHardwareFile(
      "mic = x\n"
      "mic=y\n"
      "\n"
      "   \n"
      "memory=2G\nnand=4G\nmfg_date=2021-03-04\nbuild_name=dvt\n"
      "config=c1\nemmc=none\ndisplay=no\namp=tas\n"
      "empty=\n"
      "a=b=c\n"
      "unknown=kept out\n");
  // Has to exist before Read(), whose warnings it collects.
  base::test::ScopedLogCapture log;
  const HardwareInfo info = Read();
  EXPECT_EQ(info.color(), "charcoal");
  EXPECT_EQ(info.product(), "board-x");
  // The later "mic" line replaces "x", which also shows that "mic " and "mic" are trimmed to one
  // key.
  EXPECT_EQ(info.mic(), "y");
  EXPECT_EQ(info.memory(), "2G");
  EXPECT_EQ(info.nand(), "4G");
  EXPECT_EQ(info.mfg_date(), "2021-03-04");
  EXPECT_EQ(info.build_name(), "dvt");
  EXPECT_EQ(info.config(), "c1");
  EXPECT_EQ(info.emmc(), "none");
  EXPECT_EQ(info.display(), "no");
  EXPECT_EQ(info.amp(), "tas");
  const std::string path = device_.hardware_file().value();
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Error parsing line from " + path + ": empty="));
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Error parsing line from " + path + ": a=b=c"));
  // The count also proves that the unknown key is dropped without a warning.
  EXPECT_EQ(log.records().size(), 2u) << "blank lines are skipped silently";

  // The file's product replaces the hardware name.
  device_.WriteHardwareFile("product=sku-7\n");
  // The property still says "board-x", so this value can only come from the file.
  EXPECT_EQ(Read().product(), "sku-7");
}

TEST_F(DeviceLogInfoTest, MissingFileKeepsThePropertiesOnly) {
  test::DeviceFixture::SetProperty("persist.color", "sand");
  base::test::ScopedLogCapture log;
  const HardwareInfo info = Read();
  EXPECT_EQ(info.color(), "sand");
  // Presence is tested, not the value, because an unset string field also reads as empty.
  EXPECT_FALSE(info.has_product());
  EXPECT_FALSE(info.has_mic());
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Could not read " + device_.hardware_file().value()));
}

// Each row pairs one set of identity strings with the fields that should survive. The third row
// mixes the rules: the manufacturer goes despite its capitals, the model stays because its case
// differs, and the empty build number is still hashed. In the fifth, "vornel" is not at the start,
// so the name is kept.
TEST_F(DeviceLogInfoTest, DeviceInfoTable) {
  struct Case {
    std::string manufacturer;
    std::string model;
    std::string build_number;
    bool manufacturer_kept;
    bool model_kept;
    bool build_number_kept;
  } const kCases[] = {
      {"Acme", "Dock", "1.2.3", true, true, true},
      {"vornel", "Ondrel", "386727", false, false, false},
      {"VORNEL Inc.", "ondrel", "", false, true, true},
      {"Vornelia", "Ondrel2", "7", false, true, true},
      {"the vornel", "Dock", "1.x", true, true, true},
  };
  // Set before RebootUtil is reset and started again; every row then expects this 7 as its reboot
  // source.
  test::DeviceFixture::SetProperty("persist.glent.last_reboot.src", "7");
  RebootUtil::ResetForTesting();
  RebootUtil::Initialize({"dock_metrics_unittests"});
  HardwareInfo hardware;
  hardware.set_amp("tas");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.manufacturer);
    device_.sys_info.manufacturer = c.manufacturer;
    device_.sys_info.device_model = c.model;
    device_.sys_info.system_build_number = c.build_number;
    device_.sys_info.board_revision = "rev3";
    device_.sys_info.serial_number = "SN1";
    // A new message for each row: excluded fields are skipped rather than cleared, so a reused one
    // would still show the values of the row before.
    QuilloLogsProto logs;
    FillDeviceInfo(&device_.sys_info, hardware, &logs);
    const auto& device = logs.device_info();
    EXPECT_EQ(device.product_type(), 1);
    EXPECT_EQ(device.has_manufacturer(), c.manufacturer_kept);
    EXPECT_EQ(device.has_model(), c.model_kept);
    EXPECT_EQ(device.board_revision(), "rev3");
    EXPECT_EQ(device.serial_number(), "SN1");
    EXPECT_EQ(device.hardware_info().amp(), "tas");
    EXPECT_EQ(logs.device_mutable_info().last_reboot_source(), 7);
    EXPECT_EQ(logs.device_mutable_info().has_system_build_number(),
              c.build_number_kept);
    if (c.build_number_kept) {
      // Compares with the hash and not the text, since only the hash enters the log.
      EXPECT_EQ(logs.device_mutable_info().system_build_number(),
                static_cast<uint64_t>(HashBuildNumber64(c.build_number)));
    }
  }
}

// The summer rows pin both ends: 06:49:59 is out, 06:50:00 and 07:10:00 are in, 07:10:01 is out.
// The rows at 06:55 and 07:55 swap their results between July and January, which catches a wrong
// offset.
TEST(DailyRefreshWindowTest, TwentyMinutesAroundPacificMidnight) {
  struct Case {
    int month, day, hour, minute, second;
    bool in_window;
  } const kCases[] = {
      // Summer (daylight-saving time): 06:50 to 07:10:00 UTC.
      {7, 15, 6, 55, 0, true},
      {7, 15, 6, 49, 59, false},
      {7, 15, 6, 50, 0, true},
      {7, 15, 7, 9, 59, true},
      {7, 15, 7, 10, 0, true},
      {7, 15, 7, 10, 1, false},
      {7, 15, 7, 55, 0, false},
      // Winter: 07:50 to 08:10:00 UTC.
      {1, 15, 7, 55, 0, true},
      {1, 15, 6, 55, 0, false},
      {1, 15, 8, 5, 0, true},
      // 2021: DST from Sunday 14 March, to Sunday 7 November.
      {3, 13, 7, 55, 0, true},
      {3, 14, 6, 55, 0, true},
      {11, 6, 6, 55, 0, true},
      {11, 7, 7, 55, 0, true},
      {11, 7, 6, 55, 0, false},
  };
  for (const Case& c : kCases) {
    base::Time::Exploded exploded;
    // The year decides the weekdays on which the March and November rows depend;
    // IsInDailyRefreshWindow gets them back from UTCExplode.
    exploded.year = 2021;
    exploded.month = c.month;
    exploded.day_of_month = c.day;
    exploded.hour = c.hour;
    exploded.minute = c.minute;
    exploded.second = c.second;
    base::Time time;
    // An impossible date in the table stops the test here instead of being judged as some other
    // time.
    ASSERT_TRUE(base::Time::FromUTCExploded(exploded, &time));
    EXPECT_EQ(IsInDailyRefreshWindow(time), c.in_window)
        << c.month << "/" << c.day << " " << c.hour << ":" << c.minute << ":"
        << c.second;
  }
}

}  // namespace
}  // namespace ondrel
