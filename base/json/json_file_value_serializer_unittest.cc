/*
 * Writes values to real files in a temporary directory, compares the exact text and reads it back.
 * Further tests cover binary values and the code and message that each kind of read failure gives.
 */
#include "base/json/json_file_value_serializer.h"

#include <string>

#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Each test gets its own directory, removed along with temp_dir_, so no test sees files left by
// another.
class JSONFileValueSerializerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  FilePath PathOf(const std::string& name) const {
    return temp_dir_.GetPath().Append(name);
  }

  static std::string Contents(const FilePath& path) {
    std::string contents;
    // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value. A
    // failed read is recorded and the test goes on.
    EXPECT_TRUE(ReadFileToString(path, &contents));
    return contents;
  }

  ScopedTempDir temp_dir_;
};

TEST_F(JSONFileValueSerializerTest, WritesPrettyJsonAndReadsItBack) {
  Value::Dict dict;
  dict.SetByDottedPath("ratelimit.period_dumps", 2);
  // A double with a whole value has to keep its ".0" in the file: 1500000000 alone fits in 32
  // bits, would read back as an integer and no longer equal dict.
  dict.SetByDottedPath("ratelimit.period_start", 1.5e9);
  FilePath path = PathOf("meta.json");
  ASSERT_TRUE(JSONFileValueSerializer(path).Serialize(Value(dict.Clone())));
  EXPECT_EQ(Contents(path),
            "{\n"
            "   \"ratelimit\": {\n"
            "      \"period_dumps\": 2,\n"
            "      \"period_start\": 1500000000.0\n"
            "   }\n"
            "}\n");

  // A shorter value replaces the whole content.
  ASSERT_TRUE(JSONFileValueSerializer(path).Serialize(Value(1)));
  EXPECT_EQ(Contents(path), "1\n");
  // Puts the dictionary back, since the read below expects it and not the 1.
  ASSERT_TRUE(JSONFileValueSerializer(path).Serialize(Value(dict.Clone())));

  JSONFileValueDeserializer deserializer(path);
  // No outcome uses -1, so the check for JSON_NO_ERROR shows that success sets the code as well.
  int code = -1;
  std::string message;
  std::unique_ptr<Value> value = deserializer.Deserialize(&code, &message);
  ASSERT_TRUE(value);
  EXPECT_EQ(code, JSONFileValueDeserializer::JSON_NO_ERROR);
  EXPECT_EQ(value->GetDict(), dict);
  EXPECT_EQ(deserializer.get_last_read_size(), Contents(path).size());
}

TEST_F(JSONFileValueSerializerTest, BinaryValuesFailUnlessOmitted) {
  Value::Dict dict;
  dict.Set("blob", Value::BlobStorage{1});
  dict.Set("n", 1);
  FilePath path = PathOf("blob.json");
  EXPECT_FALSE(JSONFileValueSerializer(path).Serialize(Value(dict.Clone())));
  // Rendering failed before the write, so not even an empty file is left behind.
  EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(JSONFileValueSerializer(path).SerializeAndOmitBinaryValues(
      Value(dict.Clone())));
  EXPECT_EQ(Contents(path), "{\n   \"n\": 1\n}\n");
}

TEST_F(JSONFileValueSerializerTest, ReadErrors) {
  // The closing brace is at offset 7, right after the comma, and columns count from 1: hence
  // column 8 in the message expected below.
  ASSERT_TRUE(WriteFile(PathOf("bad.json"), "{\"a\":1,}"));
  // Exists but has no content to read as a file, which tells "cannot read" apart from "no such
  // file".
  ASSERT_TRUE(CreateDirectory(PathOf("dir")));
  struct Case {
    const char* name;
    int code;
    const char* message;
  } cases[] = {
      {"missing.json", JSONFileValueDeserializer::JSON_NO_SUCH_FILE,
       "File doesn't exist."},
      {"missing_dir/x.json", JSONFileValueDeserializer::JSON_NO_SUCH_FILE,
       "File doesn't exist."},
      {"dir", JSONFileValueDeserializer::JSON_CANNOT_READ_FILE,
       "Can't read file."},
      {"bad.json", JSONFileValueDeserializer::kErrorCodeInvalidFormat,
       "Line: 1, column: 8, Trailing comma not allowed."},
  };
  for (const Case& c : cases) {
    JSONFileValueDeserializer deserializer(PathOf(c.name));
    int code = -1;
    std::string message;
    EXPECT_FALSE(deserializer.Deserialize(&code, &message)) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(message, c.message) << c.name;
  }
  // The reader's options apply.
  JSONFileValueDeserializer lenient(PathOf("bad.json"),
                                    JSON_ALLOW_TRAILING_COMMAS);
  // Both outputs may be null. The same text that was refused above now parses.
  EXPECT_TRUE(lenient.Deserialize(nullptr, nullptr));
}

}  // namespace
}  // namespace base
