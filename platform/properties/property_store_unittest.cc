/*
 * Tests the key and value rules on their own, then PropertyStore on real files. The fixture picks
 * a path inside a temporary directory but does not create it, so a store whose directory is
 * missing is covered too. Some tests put entries into the directory directly, to produce states
 * that Set itself would not.
 */
#include "platform/properties/property_store.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace property_standin {
namespace {

TEST(PropertyKeyTest, ValidKeys) {
  // In the last case the explicit length 7 keeps the NUL inside the key; built from the literal
  // alone it would end at "nul", which is valid.
  const struct {
    std::string key;
    bool valid;
  } kCases[] = {
      {"ro.product.name", true},
      {"persist.glent.oobe.state", true},
      {"init.svc.foo-bar_1@2:3", true},
      {std::string(31, 'k'), true},
      {std::string(32, 'k'), false},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"trailing.", false},
      {"a..b", false},
      {"a/b", false},
      {"../escape", false},
      {"with space", false},
      {std::string("nul\0key", 7), false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsValidKey(c.key), c.valid) << c.key;
  }
}

TEST(PropertyValueTest, ValidValues) {
  EXPECT_TRUE(IsValidValue(""));
  EXPECT_TRUE(IsValidValue(std::string(91, 'v')));
  EXPECT_FALSE(IsValidValue(std::string(92, 'v')));
  // Without the length 3 the string would be just "a" and pass.
  EXPECT_FALSE(IsValidValue(std::string("a\0b", 3)));
}

class PropertyStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // Neither level exists yet, so the first Set has to create both.
    dir_ = temp_dir_.GetPath().value() + "/nested/store";
  }

  base::ScopedTempDir temp_dir_;
  std::string dir_;
};

TEST_F(PropertyStoreTest, SetThenGetCreatesTheDirectory) {
  PropertyStore store(dir_);
  // Starts with old text to show that Get clears it even when the property is not set.
  std::string value = "stale";
  EXPECT_EQ(store.Get("ro.hardware", &value), Status::kNotSet);
  EXPECT_EQ(value, "");

  ASSERT_EQ(store.Set("ro.hardware", "dock"), Status::kOk);
  EXPECT_EQ(store.Get("ro.hardware", &value), Status::kOk);
  EXPECT_EQ(value, "dock");

  // An empty value is still a set property: Get must answer kOk here, not kNotSet.
  ASSERT_EQ(store.Set("ro.hardware", ""), Status::kOk);
  EXPECT_EQ(store.Get("ro.hardware", &value), Status::kOk);
  EXPECT_EQ(value, "");
}

TEST_F(PropertyStoreTest, SeparateStoresOnOneDirectoryShareValues) {
  // The two temporary objects have only the path in common, so the value has to come from disk.
  ASSERT_EQ(PropertyStore(dir_).Set("persist.a", "1"), Status::kOk);
  std::string value;
  EXPECT_EQ(PropertyStore(dir_).Get("persist.a", &value), Status::kOk);
  EXPECT_EQ(value, "1");
}

TEST_F(PropertyStoreTest, RefusesInvalidKeysAndValues) {
  PropertyStore store(dir_);
  std::string value;
  EXPECT_EQ(store.Set("../x", "v"), Status::kInvalid);
  EXPECT_EQ(store.Set("k", std::string(92, 'v')), Status::kInvalid);
  EXPECT_EQ(store.Get("../x", &value), Status::kInvalid);
  // The longest allowed value must be stored and come back whole.
  ASSERT_EQ(store.Set("k", std::string(91, 'v')), Status::kOk);
  EXPECT_EQ(store.Get("k", &value), Status::kOk);
  EXPECT_EQ(value, std::string(91, 'v'));
}

TEST_F(PropertyStoreTest, UnreadableOrOversizedFilesAreErrors) {
  PropertyStore store(dir_);
  ASSERT_EQ(store.Set("k", "v"), Status::kOk);
  // "a.dir" passes the key check, and a directory can be opened for reading, so the failure comes
  // from read itself.
  ASSERT_EQ(mkdir((dir_ + "/a.dir").c_str(), 0755), 0);
  // Written around Set, which would refuse 92 bytes.
  std::ofstream(dir_ + "/long") << std::string(92, 'x');
  std::string value;
  EXPECT_EQ(store.Get("a.dir", &value), Status::kIoError);
  EXPECT_EQ(store.Get("long", &value), Status::kIoError);
  EXPECT_EQ(value, "");
}

TEST_F(PropertyStoreTest, ResetKeepsPersistentProperties) {
  PropertyStore store(dir_);
  // "persist" lacks the dot of the "persist." prefix and must go with the others.
  for (const char* key : {"persist.kept", "ro.gone", "glent.gone", "persist"}) {
    ASSERT_EQ(store.Set(key, "v"), Status::kOk) << key;
  }
  ASSERT_EQ(store.Reset(), Status::kOk);
  auto listed = store.List();
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed,
            (std::map<std::string, std::string>{{"persist.kept", "v"}}));
}

TEST_F(PropertyStoreTest, ListSkipsTemporaryFilesAndMissingDirectory) {
  PropertyStore store(dir_);
  // The directory does not exist at this point; the result must be an empty map, not nullopt.
  auto empty = store.List();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  ASSERT_EQ(store.Set("b", "2"), Status::kOk);
  ASSERT_EQ(store.Set("a", "1"), Status::kOk);
  // Stands for what an interrupted Set leaves behind. The leading dot makes the name an invalid
  // key, so List passes over it.
  std::ofstream(dir_ + "/.tmp.c.XXXXXX") << "3";
  auto listed = store.List();
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed,
            (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
}

}  // namespace
}  // namespace property_standin
