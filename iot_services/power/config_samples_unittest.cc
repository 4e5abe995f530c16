// The sample configurations and the dock's default one, as the build encodes
// them from their text form: each parses and reads back as its golden
// description; the hand-made broken files are refused.

#include <gtest/gtest.h>

#include <string>

#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "iot_services/power/config_description.h"
#include "protos/power_manager_config.pb.h"

namespace ondrel {
namespace {

using iot::power::config::PowerManagerConfig;

const base::FilePath kTestData(POWER_CONFIG_TESTDATA_DIR);

std::string ReadFile(const base::FilePath& path) {
  std::string contents;
  EXPECT_TRUE(base::ReadFileToString(path, &contents)) << path.value();
  return contents;
}

TEST(PowerConfigSamplesTest, EachSampleReadsBackAsItsDescription) {
  const struct {
    const char* encoded;
    const char* description;
  } cases[] = {
      {DEFAULT_POWER_CONFIG, "default_config.description"},
      {POWER_CONFIG_SAMPLES_DIR "/every_input.pb", "every_input.description"},
      {POWER_CONFIG_SAMPLES_DIR "/no_mode_map.pb", "no_mode_map.description"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    PowerManagerConfig config;
    ASSERT_TRUE(config.ParseFromString(ReadFile(base::FilePath(c.encoded))));
    EXPECT_EQ(DescribeConfig(config),
              ReadFile(kTestData.Append(c.description)));
  }
}

TEST(PowerConfigSamplesTest, BrokenFilesAreRefused) {
  base::FileEnumerator files(kTestData.Append("power_config_fuzzer_corpus"),
                             false, base::FileEnumerator::FILES, "bad_*");
  int count = 0;
  for (base::FilePath path = files.Next(); !path.empty(); path = files.Next()) {
    PowerManagerConfig config;
    EXPECT_FALSE(config.ParseFromString(ReadFile(path))) << path.value();
    ++count;
  }
  EXPECT_GE(count, 6);
}

}  // namespace
}  // namespace ondrel
