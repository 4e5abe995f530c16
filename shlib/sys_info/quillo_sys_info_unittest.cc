/*
 * Tests the system-information library from its exported symbols down to the parsing of single
 * factory files. Two plain tests cover the ELF exports and the one-time command-line set-up; the
 * rest use a fixture that replaces the system properties with in-memory ones and points the
 * factory directory at a temporary folder. Most of those are tables whose rows call Reset first,
 * so no property or file carries over from the row before, and then compare one answer.
 */
#include "shlib/sys_info/quillo_sys_info.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "service_base/factory_path.h"
#include "service_base/system_property.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "tee/test/elf_exports.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using testing_support::LogLines;

using Properties = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

TEST(QuilloSysInfoLibraryTest, ExportsOnlyItsInterface) {
  auto exports = tee_test::ReadElfExports(QUILLO_SYS_INFO_PATH);
  ASSERT_TRUE(exports);
  EXPECT_EQ(exports->soname, "libquillo_sys_info_1.0.so");
  // Set equality fails on an extra export as well as on a missing one. The instance getters are
  // absent because callers reach them through the virtual table. A changed signature changes the
  // mangled name and fails here too.
  EXPECT_EQ(exports->symbols,
            (std::set<std::string>{
                "_ZN6ondrel18QuilloSysInfoShlib6CreateERKSt6vectorINSt7__"
                "cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS7_EE",
                "_ZN6ondrel13QuilloSysInfo17GetProductSkuNameB5cxx11EPS0_",
                "_ZN6ondrel13QuilloSysInfo15GetSigningEpochB5cxx11Ev"}));
}

TEST(QuilloSysInfoLibraryTest, SetsUpTheCommandLineOnce) {
  // Create leaves an existing command line alone, so any earlier one must go before the first call
  // can be observed.
  base::CommandLine::Reset();
  std::unique_ptr<QuilloSysInfo> first(QuilloSysInfoShlib::Create(
      {"/usr/bin/dockhost", "--watchdog-unix-socket-timeout-ms=10", "arg"}));
  ASSERT_TRUE(base::CommandLine::InitializedForCurrentProcess());
  const base::CommandLine* command_line =
      base::CommandLine::ForCurrentProcess();
  // The first element is the program, not a switch or an argument.
  EXPECT_EQ(command_line->GetProgram().value(), "/usr/bin/dockhost");
  EXPECT_EQ(
      command_line->GetSwitchValueASCII("watchdog-unix-socket-timeout-ms"),
      "10");
  EXPECT_EQ(command_line->GetArgs(), Strings{"arg"});

  // The second call still makes a new object, but its arguments are dropped because the command
  // line exists by now.
  std::unique_ptr<QuilloSysInfo> second(
      QuilloSysInfoShlib::Create({"other", "--other-switch"}));
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(base::CommandLine::ForCurrentProcess()->GetProgram().value(),
            "/usr/bin/dockhost");
  EXPECT_FALSE(
      base::CommandLine::ForCurrentProcess()->HasSwitch("other-switch"));
  // Keeps this test's program name and switches from reaching later tests in the same process.
  base::CommandLine::Reset();
}

class QuilloSysInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseInMemorySystemProperties();
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    factory_ = temp_dir_.GetPath().Append("factory");
    ASSERT_TRUE(base::CreateDirectory(factory_));
    ASSERT_TRUE(base::PathService::Override(DIR_FACTORY, factory_));
    // One object serves the whole test: it reads properties and files on each call, so Reset can
    // change them without creating it again.
    info_.reset(QuilloSysInfoShlib::Create({"test"}));
  }
  void TearDown() override {
    // The override goes before |temp_dir_|, destroyed after TearDown, removes the directory it
    // points to.
    base::PathService::RemoveOverrideForTests(DIR_FACTORY);
  }

  // Starts over with these properties and factory files (nullopt: absent).
  void Reset(
      const Properties& properties,
      const std::vector<std::pair<std::string, std::optional<std::string>>>&
          files) {
    UseInMemorySystemProperties();
    for (const auto& [key, value] : properties) SetSystemProperty(key, value);
    // Removing the whole directory drops the previous row's files; it is recreated at the same
    // path, so the override stays valid.
    ASSERT_TRUE(base::DeletePathRecursively(factory_));
    ASSERT_TRUE(base::CreateDirectory(factory_));
    for (const auto& [name, content] : files) {
      // An empty string still writes a file, which keeps "empty file" and "no file" apart as
      // separate cases.
      if (content) {
        ASSERT_TRUE(base::WriteFile(factory_.Append(name), *content));
      }
    }
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath factory_;
  std::unique_ptr<QuilloSysInfo> info_;
};

TEST_F(QuilloSysInfoTest, PropertiesComeBackUnchanged) {
  // The leading space in the channel shows that property values are not trimmed.
  Reset({{"ro.product.release.track", " beta-channel"},
         {"ro.product.name", "dock"},
         {"ro.product.model", "Dock Model 1"},
         {"ro.hardware", "board"},
         {"ro.revision", "rev2"},
         {"ro.product.manufacturer", "Maker"},
         {"ro.build.version.incremental", "386727"},
         {"wifi.interface", "wlan0"},
         {"ap.interface", "ap0"},
         {"ro.build.date.utc", "1700000000"}},
        {});
  EXPECT_EQ(info_->GetSystemReleaseChannel(), " beta-channel");
  EXPECT_EQ(info_->GetProductName(), "dock");
  EXPECT_EQ(info_->GetDeviceModel(), "Dock Model 1");
  EXPECT_EQ(info_->GetBoardName(), "board");
  EXPECT_EQ(info_->GetBoardRevision(), "rev2");
  EXPECT_EQ(info_->GetManufacturer(), "Maker");
  EXPECT_EQ(info_->GetSystemBuildNumber(), "386727");
  EXPECT_EQ(info_->GetWifiInterface(), "wlan0");
  EXPECT_EQ(info_->GetApInterface(), "ap0");
  EXPECT_EQ(info_->GetReservedValue(), "");
  EXPECT_EQ(QuilloSysInfo::GetSigningEpoch(), "1700000000");
}

TEST_F(QuilloSysInfoTest, BuildType) {
  // The expected values are written as numbers, so renumbering the BuildType enumerators fails the
  // test. "Stable-channel" gives 1 because the match is case-sensitive.
  const struct {
    std::optional<std::string> channel;
    int build_type;
  } kCases[] = {
      {"stable-channel", 2}, {"beta-channel", 1}, {"Stable-channel", 1},
      {"dev-channel", 1},    {std::nullopt, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.channel.value_or("<unset>"));
    Reset({}, {});
    // With nullopt the property stays unset, which reads as an empty channel and gives 0.
    if (c.channel) SetSystemProperty("ro.product.release.track", *c.channel);
    EXPECT_EQ(info_->GetBuildType(), c.build_type);
  }
}

TEST_F(QuilloSysInfoTest, SerialNumberAndCountry) {
  // The last row shows that trimming and upper-casing touch ASCII only: the tab, spaces and line
  // end go, "x-y" and "z" are raised, and the two bytes between them stay as they are.
  const struct {
    std::optional<std::string> serial_file;
    std::string serial;
  } kSerials[] = {
      {"  ab12cd\n", "AB12CD"},
      {std::nullopt, ""},
      {"", ""},
      {"\t x-y\xC3\xA9z \r\n", "X-Y\xC3\xA9Z"},
  };
  for (const auto& c : kSerials) {
    SCOPED_TRACE(c.serial);
    Reset({}, {{"serial.txt", c.serial_file}});
    // Capturing starts after Reset, so only GetSerialNumber can add lines; even a missing file
    // must be silent.
    base::test::ScopedLogCapture log;
    EXPECT_EQ(info_->GetSerialNumber(), c.serial);
    EXPECT_TRUE(LogLines(log).empty());
  }

  const struct {
    std::string country;
    std::string expected;
  } kCountries[] = {{"*", ""}, {"ca", "ca"}, {"", ""}, {"**", "**"}};
  for (const auto& c : kCountries) {
    Reset({{"ro.country", c.country}}, {});
    EXPECT_EQ(info_->GetFactoryCountry(), c.expected) << c.country;
  }
}

TEST_F(QuilloSysInfoTest, FactoryLocaleList) {
  // Rows without a file exercise the property fallback. "fr:de:it" yields two locales because a
  // third language is ignored, and " fr : de " with country "*" yields plain "fr" and "de", since
  // pieces are trimmed and the wildcard adds no suffix. "en:fr" shows that only a first "en"
  // without a country becomes "en-US".
  const struct {
    Properties properties;
    std::optional<std::string> locale_file;
    Strings locales;
  } kCases[] = {
      {{}, std::nullopt, {"en-US"}},
      {{{"ro.country", "GB"}}, std::nullopt, {"en-GB"}},
      {{{"ro.lang", "fr:de"}, {"ro.country", "CA"}},
       std::nullopt,
       {"fr-CA", "de-CA"}},
      {{{"ro.lang", "fr:de"}}, std::nullopt, {"fr", "de"}},
      {{{"ro.lang", "en:fr"}}, std::nullopt, {"en-US", "fr"}},
      {{{"ro.lang", "*:de"}, {"ro.country", "CA"}}, std::nullopt, {"", "de"}},
      {{{"ro.lang", "*:de"}}, std::nullopt, {"", "de"}},
      {{{"ro.lang", ":de"}, {"ro.country", "AU"}},
       std::nullopt,
       {"en-AU", "de-AU"}},
      {{{"ro.lang", "fr:de:it"}}, std::nullopt, {"fr", "de"}},
      {{{"ro.lang", " fr : de "}, {"ro.country", "*"}},
       std::nullopt,
       {"fr", "de"}},
      {{{"ro.lang", "*"}}, std::nullopt, {""}},
      // The factory's list wins over the properties, even when empty.
      {{{"ro.lang", "fr"}}, " en-GB \n\n fr-FR\n", {"en-GB", "fr-FR"}},
      {{{"ro.lang", "fr"}}, "", {}},
  };
  for (const auto& c : kCases) {
    // The trace shows the first property's value; the emptiness check guards the row that has no
    // properties.
    SCOPED_TRACE(c.locale_file.value_or("<no file>") + " " +
                 (c.properties.empty() ? "" : c.properties[0].second));
    Reset(c.properties, {{"locale_list.txt", c.locale_file}});
    EXPECT_EQ(info_->GetFactoryLocaleList(), c.locales);
  }
}

TEST_F(QuilloSysInfoTest, UnreadableLocaleFileGivesNoLocales) {
  Reset({{"ro.lang", "fr"}}, {});
  // A directory under the file's name passes the existence check but fails to read, so the result
  // is an empty list and not "fr".
  ASSERT_TRUE(base::CreateDirectory(factory_.Append("locale_list.txt")));
  EXPECT_EQ(info_->GetFactoryLocaleList(), Strings{});
}

TEST_F(QuilloSysInfoTest, ProductSkuName) {
  // The expected warnings contain the full path, so it is built before the table.
  const std::string path = factory_.Append("hw.txt").value();
  // "product==ab12" works because the whole run of "=" ends the key, and "product=-ab12" because
  // empty pieces are dropped. "product = ab12" falls back silently: the key keeps its trailing
  // space and does not match. A "garbage" line rejects the whole text, even though a good product
  // line follows, whereas an empty file parses to no pairs and logs nothing.
  const struct {
    std::optional<std::string> hw_file;
    std::string sku;
    Strings log;
  } kCases[] = {
      {"product=ab12-xyz\nboard=foo\n", "ab12", {}},
      {"product=-ab12", "ab12", {}},
      {"product==ab12", "ab12", {}},
      {"  board=foo \n\n product=cd34 - v2\n", "cd34", {}},
      {"product=ab12\nproduct=cd34", "ab12", {}},
      {"product = ab12", "fallback", {}},
      {"board=foo", "fallback", {}},
      {"", "fallback", {}},
      {"garbage\nproduct=ab12",
       "fallback",
       {"WARNING: Error parsing file " + path + " into key value pair."}},
      {"product=",
       "fallback",
       {"WARNING: Error parsing file " + path + " into key value pair."}},
      {"product=---",
       "fallback",
       {"WARNING: Error parsing product name from " + path + ": ---"}},
      {std::nullopt, "fallback", {"WARNING: Could not read " + path}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hw_file.value_or("<no file>"));
    Reset({}, {{"hw.txt", c.hw_file}});
    // A new fake for each row keeps the call count below per row.
    FakeQuilloSysInfo fake;
    fake.product_name = "fallback";
    base::test::ScopedLogCapture log;
    EXPECT_EQ(QuilloSysInfo::GetProductSkuName(&fake), c.sku);
    EXPECT_EQ(LogLines(log), c.log);
    // The product name is fetched once up front as the fallback, even when the SKU then comes from
    // the file.
    EXPECT_EQ(fake.product_name_calls, 1);
  }
}

}  // namespace
}  // namespace ondrel
