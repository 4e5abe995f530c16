/*
 * Checks the parameter and file maps built for a crash entry against literal expectations. The
 * entries are made in memory and their paths are only compared as strings, so no dump has to exist
 * on disk. Whole maps, sizes and captured log lines are compared where possible, so that an
 * unexpected extra key or warning fails as well as a missing one.
 */
#include "iot_services/usb_dock/crash_upload/crash_parameters.h"

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

// The virtual channel is left empty here, so a test gets the fallback to the release channel
// unless it sets one.
CrashUploadSettings Settings() {
  CrashUploadSettings settings;
  settings.opted_in = true;
  settings.client_id = "client";
  settings.board_revision = "rev2";
  settings.release_channel = "beta-channel";
  settings.board_name = "board";
  settings.product_name = "dock";
  settings.device_model = "model";
  settings.manufacturer = "maker";
  settings.system_build_number = "1234";
  return settings;
}

TEST(CrashParametersTest, TheTableAndItsOptionalKeys) {
  MinidumpParams params;
  params.uptime = 987;
  params.prev_app_name = "prev";
  params.reason = "segv";
  const CrashParameters parameters =
      BuildCrashParameters(params, Settings(), "a comment");
  // Comparing the whole map also proves that the optional keys without a value, such as
  // "current_app" and "exec_name", are absent rather than empty. "ver" and "ro.build.type" do not
  // come from Settings() but from the crash build functions, so a change there shows up here.
  const CrashParameters expected = {
      {"prod", "Yarnet"},
      {"ver", "3.72.386727"},
      {"guid", "client"},
      {"ptime", "987"},
      {"ctime", ""},
      {"email", ""},
      {"comments", "a comment"},
      {"ro.revision", "rev2"},
      {"ro.product.release.track", "beta-channel"},
      {"ro.hardware", "board"},
      {"ro.product.name", "dock"},
      {"device", "dock"},
      {"ro.product.model", "model"},
      {"ro.product.manufacturer", "maker"},
      {"ro.system.version", "1234"},
      {"ro.build.type", "user"},
      // No virtual channel of its own: the release channel.
      {"release.virtual-channel", "beta-channel"},
      {"previous_app", "prev"},
      {"reason", "segv"},
  };
  EXPECT_EQ(parameters, expected);

  // Only the virtual channel differs from the first call, which pins down that a non-empty one
  // wins over the release channel.
  CrashUploadSettings with_channel = Settings();
  with_channel.virtual_channel = "dogfood";
  EXPECT_EQ(BuildCrashParameters(params, with_channel, "")
                .at("release.virtual-channel"),
            "dogfood");
}

TEST(CrashParametersTest, ExtraInfoTokens) {
  struct Case {
    const char* extra_info;
    std::map<std::string, std::string> added;  // beyond the table
    const char* prod;
  };
  const Case kCases[] = {
      {"a=b c=d e", {{"a", "b"}, {"c", "d"}}, "Yarnet"},
      {"prod=x", {}, "x"},
      {"  k = v  ", {}, "Yarnet"},  // "k", "=", "v" are three tokens
      {"k=v=w", {}, "Yarnet"},
      {"k==v", {{"k", "v"}}, "Yarnet"},
      {"=v k=", {}, "Yarnet"},
      {"", {}, "Yarnet"},
  };
  // The size without any optional key or token is the baseline, so the cases need not repeat the
  // table.
  const size_t table_size =
      BuildCrashParameters(MinidumpParams(), Settings(), "").size();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.extra_info);
    MinidumpParams params;
    params.extra_info = c.extra_info;
    const CrashParameters parameters =
        BuildCrashParameters(params, Settings(), "");
    for (const auto& [key, value] : c.added) EXPECT_EQ(parameters.at(key), value);
    // The size catches tokens that should have been ignored: "k=v=w" must add nothing. "prod=x"
    // replaces a table key, so it too leaves the size as it was.
    EXPECT_EQ(parameters.size(), table_size + c.added.size());
    EXPECT_EQ(parameters.at("prod"), c.prod);
  }
}

TEST(CrashParametersTest, UploadNamesInUploadOrder) {
  std::vector<std::string> attachments;
  // Eleven is the smallest count that gives a two-digit index, which is what makes byte order
  // differ from numeric order: "attachment_10" sorts before "attachment_2".
  for (int i = 0; i < 11; ++i)
    attachments.push_back("/d/a" + base::NumberToString(i));
  MinidumpParams params;
  const DumpInfo crash("/d/1.dmp", "/d/1.log", base::Time::Now(), params,
                       attachments);
  std::vector<std::string> names;
  for (const auto& [name, path] : BuildUploadFiles(crash, "/d/1.log"))
    names.push_back(name);
  EXPECT_EQ(names, std::vector<std::string>(
                       {"attachment_0", "attachment_1", "attachment_10",
                        "attachment_2", "attachment_3", "attachment_4",
                        "attachment_5", "attachment_6", "attachment_7",
                        "attachment_8", "attachment_9", "log_file",
                        "upload_file_minidump"}));
  // Sorting changes only the position; the name still leads to the attachment with that index in
  // the list.
  EXPECT_EQ(BuildUploadFiles(crash, "/d/1.log").at("attachment_10"), "/d/a10");

  params.exec_name = "kernel";
  const DumpInfo kernel("/d/ramoops", "", base::Time::Now(), params);
  EXPECT_EQ(BuildUploadFiles(kernel, ""),
            UploadFiles({{"upload_file_ramoops", "/d/ramoops"}}));
  // The executable name is still "kernel" here, yet without a dump path no "upload_file_ramoops"
  // may appear.
  const DumpInfo nothing("", "", base::Time::Now(), params);
  EXPECT_TRUE(BuildUploadFiles(nothing, "").empty());
}

// An entry may list thousands of attachments: the dump and the log always
// go, the first attachments fill the rest of the room.
TEST(CrashParametersTest, FilesOfOneEntryAreBounded) {
  struct Case {
    const char* dump;
    const char* log;
    size_t listed;
    size_t sent;
  };
  // The first two cases sit on either side of the limit with a dump and a log: 62 + 2 fills all 64
  // places, and one more attachment is dropped. Without a log 63 fit, and with neither file all 64
  // places go to attachments.
  const Case kCases[] = {
      {"/d/1.dmp", "/d/1.log", 62, 62},
      {"/d/1.dmp", "/d/1.log", 63, 62},
      {"/d/1.dmp", "", 5000, 63},
      {"", "", 64, 64},
      {"", "", 65, 64},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.dump << " " << c.log << " " << c.listed);
    std::vector<std::string> attachments;
    for (size_t i = 0; i < c.listed; ++i)
      attachments.push_back("/d/a" + base::NumberToString(i));
    const DumpInfo entry(c.dump, c.log, base::Time::Now(), MinidumpParams(),
                         attachments);
    // The capture has to exist before the files are built, or the warning would be missed.
    base::test::ScopedLogCapture log;
    const UploadFiles files = BuildUploadFiles(entry, c.log);
    EXPECT_LE(files.size(), kMaxUploadFiles);
    for (size_t i = 0; i < c.sent; ++i) {
      EXPECT_EQ(files.at("attachment_" + base::NumberToString(i)),
                "/d/a" + base::NumberToString(i));
    }
    // Together with the loop above, this shows that the names run from 0 to sent - 1 and stop
    // there.
    EXPECT_FALSE(files.contains("attachment_" + base::NumberToString(c.sent)));
    EXPECT_EQ(files.contains("upload_file_minidump"), *c.dump != '\0');
    EXPECT_EQ(files.contains("log_file"), *c.log != '\0');
    std::vector<std::string> expected_log;
    // An exact fit expects no log line at all. In the last case the dump path is empty, so the
    // expected warning ends right after "only: ".
    if (c.sent < c.listed) {
      expected_log.push_back("WARNING: Crash report lists " +
                             base::NumberToString(c.listed) +
                             " attachments; sending the first " +
                             base::NumberToString(c.sent) + " only: " + c.dump);
    }
    EXPECT_EQ(testing_support::LogLines(log), expected_log);
  }
}

}  // namespace
}  // namespace ondrel
