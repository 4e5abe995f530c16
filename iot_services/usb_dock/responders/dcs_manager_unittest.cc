/*
 * Pushes configurations into a DcsManager and checks the virtual track property, the observers and
 * the log. The properties are kept in a temporary directory, so each test starts from an empty
 * store and sets what it needs. WithSettings builds a configuration with a tag, and
 * RecordingObserver notes the tags it is told of, which shows whether and how often a push reached
 * it. A refused push must leave both the property and the observer untouched.
 */
#include "iot_services/usb_dock/responders/dcs_manager.h"

#include <sys/stat.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/properties/properties.h"
#include "platform/properties/property_store.h"
#include "protos/receiver_configuration.pb.h"
#include "service_base/system_properties.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using receiver::proto::BaseConfiguration;
using ::testing::Contains;
using ::testing::Not;

constexpr char kVirtualTrack[] = "persist.glent.virtual.track";
constexpr char kReleaseTrack[] = "ro.product.release.track";
constexpr char kExperiments[] = "INFO: Experiments received, but none used.";
constexpr char kInvalid[] = "ERROR: Invalid platform settings dictionary.";

// Keeps only text_9, which WithSettings fills with the tag; that is enough to tell which
// configuration arrived and how many times.
class RecordingObserver : public DcsManager::Observer {
 public:
  void OnConfigurationApplied(const BaseConfiguration& config) override {
    seen.push_back(config.text_9());
  }
  std::vector<std::string> seen;
};

// Null settings leave the device configuration unset; its platform settings then read as empty
// text, which is not valid JSON.
BaseConfiguration WithSettings(const char* settings, const char* tag = "") {
  BaseConfiguration config;
  if (settings) {
    config.mutable_device_configuration()->set_platform_settings(settings);
  }
  config.set_text_9(tag);
  return config;
}

// The device properties live in a temporary store.
class DcsManagerTest : public ::testing::Test {
 protected:
  DcsManagerTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    store_ = temp_dir_.GetPath().Append("properties").value();
    // The members are made before this body runs, so properties_ exists before the store is
    // redirected; the tests set and read properties only afterwards.
    store_override_ = std::make_unique<base::ScopedEnvironmentVariableOverride>(
        property_standin::kStoreDirVariable, store_);
    manager_.AddObserver(&observer_);
  }

  static std::string Property(const char* key) {
    char value[PROPERTY_VALUE_MAX];
    // The default makes a property that was never set differ from one that is empty.
    property_get(key, value, "<unset>");
    return value;
  }
  static void SetProperty(const char* key, const char* value) {
    // A failed ASSERT leaves only this helper; the failure is recorded, but the calling test goes
    // on.
    ASSERT_EQ(property_set(key, value), 0);
  }
  // Changes whenever the property is written (the store renames a new file
  // into place).
  ino_t PropertyInode(const char* key) const {
    // 0 stands for a property without a file, so a test should rule it out before comparing
    // inodes.
    struct stat info = {};
    return stat((store_ + "/" + key).c_str(), &info) == 0 ? info.st_ino : 0;
  }

  base::test::TaskEnvironment env_;
  // Order matters here: the override is undone before the directory is removed, and manager_ goes
  // before the properties_ it points to. observer_ goes before manager_, which is fine because the
  // manager's destructor does not call its observers.
  base::ScopedTempDir temp_dir_;
  std::string store_;
  std::unique_ptr<base::ScopedEnvironmentVariableOverride> store_override_;
  std::unique_ptr<SystemProperties> properties_ = CreateSystemProperties();
  DcsManager manager_{properties_.get()};
  RecordingObserver observer_;
};

// Any JSON dictionary is applied, and anything else is refused. In a dictionary, a track that is
// missing, empty or not a string falls back to the release track: for the number 5, FindString()
// finds no string, so "stable-channel" is stored.
TEST_F(DcsManagerTest, PlatformSettings) {
  struct Case {
    const char* name;
    const char* settings;  // Null: no device configuration.
    bool applied;
    std::string track;
    bool experiments_noticed = false;
  };
  const Case kCases[] = {
      {"pushed track", R"({"virtual_release_track": "beta-channel"})", true,
       "beta-channel"},
      {"no track: the device's own", "{}", true, "stable-channel"},
      {"empty track: the device's own", R"({"virtual_release_track": ""})",
       true, "stable-channel"},
      {"a track that is no text", R"({"virtual_release_track": 5})", true,
       "stable-channel"},
      {"experiments are only noticed",
       R"({"experiments": {"a": 1}, "virtual_release_track": "dev-channel"})",
       true, "dev-channel", true},
      {"experiments that are no dictionary", R"({"experiments": [1]})", true,
       "stable-channel"},
      {"a list", "[1, 2]", false, "old-channel"},
      {"not JSON", "{\"virtual_release_track\": ", false, "old-channel"},
      {"empty text", "", false, "old-channel"},
      {"no device configuration", nullptr, false, "old-channel"},
  };
  SetProperty(kReleaseTrack, "stable-channel");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, so that "old-channel" afterwards means this push wrote nothing,
    // whatever the case before it stored.
    SetProperty(kVirtualTrack, "old-channel");
    observer_.seen.clear();
    base::test::ScopedLogCapture log;
    EXPECT_EQ(manager_.ApplyConfiguration(WithSettings(c.settings, c.name)),
              c.applied);
    EXPECT_EQ(Property(kVirtualTrack), c.track);
    const std::vector<std::string> lines = testing_support::LogLines(log);
    if (c.applied) {
      EXPECT_EQ(observer_.seen, std::vector<std::string>{c.name});
      EXPECT_THAT(lines, Contains("INFO: Setting virtual channel to " +
                                  c.track));
      EXPECT_THAT(lines, Not(Contains(kInvalid)));
    } else {
      EXPECT_TRUE(observer_.seen.empty());
      // Compares the whole log: parsing fails before the channel is chosen, so no channel line may
      // appear beside the error.
      EXPECT_EQ(lines, std::vector<std::string>{kInvalid});
    }
    EXPECT_EQ(c.experiments_noticed,
              std::find(lines.begin(), lines.end(), kExperiments) !=
                  lines.end());
  }
}

// Uses the inode as a sign of writing. The new file exists beside the old one until the rename, so
// the two cannot share a number.
TEST_F(DcsManagerTest, TheChannelIsWrittenOnlyWhenItChanges) {
  SetProperty(kReleaseTrack, "stable-channel");
  ASSERT_TRUE(manager_.ApplyConfiguration(
      WithSettings(R"({"virtual_release_track": "beta-channel"})")));
  const ino_t written = PropertyInode(kVirtualTrack);
  ASSERT_NE(written, 0u);
  ASSERT_TRUE(manager_.ApplyConfiguration(
      WithSettings(R"({"virtual_release_track": "beta-channel"})")));
  EXPECT_EQ(PropertyInode(kVirtualTrack), written);
  // The fallback to the release track changes the value, and the inode must change with it; this
  // shows that the equality above was not just a check that cannot fail.
  ASSERT_TRUE(manager_.ApplyConfiguration(WithSettings("{}")));
  EXPECT_NE(PropertyInode(kVirtualTrack), written);
  EXPECT_EQ(Property(kVirtualTrack), "stable-channel");
}

// A channel the property cannot hold fails the push whole: the old
// channel stays and no observer hears of the configuration.
TEST_F(DcsManagerTest, AChannelThatCannotBeStoredFailsThePush) {
  const struct {
    const char* name;
    std::string settings;
    bool applied;
    std::string track;
  } kCases[] = {
      {"longest", R"({"virtual_release_track": ")" + std::string(91, 't') +
                      "\"}",
       true, std::string(91, 't')},
      {"one byte too long",
       R"({"virtual_release_track": ")" + std::string(92, 't') + "\"}", false,
       "old-channel"},
      {"120 characters",
       R"({"virtual_release_track": ")" + std::string(120, 't') + "\"}", false,
       "old-channel"},
      {"NUL inside", R"({"virtual_release_track": "beta\u0000x"})", false,
       "old-channel"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Gives a refused push an old value to leave in place.
    SetProperty(kVirtualTrack, "old-channel");
    observer_.seen.clear();
    base::test::ScopedLogCapture log;
    EXPECT_EQ(manager_.ApplyConfiguration(WithSettings(c.settings.c_str(),
                                                       c.name)),
              c.applied);
    EXPECT_EQ(Property(kVirtualTrack), c.track);
    EXPECT_EQ(observer_.seen.size(), c.applied ? 1u : 0u);
    if (!c.applied) {
      // Matches only the start of the line, up to the property's name, and leaves the rest open.
      EXPECT_THAT(testing_support::LogLines(log),
                  Contains(::testing::StartsWith(
                      "ERROR: Failed to set property: " +
                      std::string(kVirtualTrack))));
    }
  }
}

TEST_F(DcsManagerTest, ObserversAreToldOnceEach) {
  RecordingObserver second;
  manager_.AddObserver(&second);
  // The fixture's constructor has added observer_ already, so this is the duplicate; the set keeps
  // one entry, and "one" must be seen a single time.
  manager_.AddObserver(&observer_);
  ASSERT_TRUE(manager_.ApplyConfiguration(WithSettings("{}", "one")));
  EXPECT_EQ(observer_.seen, std::vector<std::string>{"one"});
  EXPECT_EQ(second.seen, std::vector<std::string>{"one"});
}

}  // namespace
}  // namespace ondrel
