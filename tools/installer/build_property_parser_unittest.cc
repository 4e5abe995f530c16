/*
 * Runs manifests written as JSON text through BuildPropertyParser and checks the outcome, the
 * values and the error output. Entry, Named and Manifest wrap fields into an object, a complete
 * entry and a whole document, so that a case spells out little more than what differs. Two tables
 * cover acceptance with its messages and the conversion of single fields; the other tests take up
 * duplicate names, escapes, nesting depth and reading from disk.
 */
#include "tools/installer/build_property_parser.h"

#include <string>

#include "gtest/gtest.h"
#include "tools/installer/test/test_util.h"

namespace installer {
namespace {

// The six fields besides "name", valid.
constexpr char kRest[] =
    R"("sha1sum": "d1", "mode": "0644", "uid": 0, "gid": 0, "isdir": false,
       "islink": false)";

std::string Entry(const std::string& fields) { return "{" + fields + "}"; }

// With the default rest the entry has all seven fields and is accepted; a test passes its own rest
// to vary them.
std::string Named(const std::string& name, const std::string& rest = kRest) {
  return Entry("\"name\": \"" + name + "\", " + rest);
}

std::string Manifest(const std::string& entries) {
  return R"({"quillo_receiver_build_number": 120, "file_list": [)" + entries +
         "]}";
}

// For a failing case only ok and error are compared; build_number and files are checked on success
// alone.
struct ManifestCase {
  const char* label;
  std::string text;
  bool ok;
  int32_t build_number = 0;
  size_t files = 0;
  // Text that the error output must hold (or, on success, be empty).
  std::string error = "";
};

TEST(BuildPropertyParserTest, Manifests) {
  // The digits after "while it is" are token types: 0 a primitive, 1 an object, 3 a string. The
  // getters' type messages end without a newline, so the caller's message follows on the same
  // line. In the last case the inner object has size 1 and hence no pairs; the cursor stays on
  // "b", index 3 of four tokens, where no value follows, and the top-level loop fails to skip it.
  const ManifestCase kCases[] = {
      {"empty object", "{}", true},
      {"only unknown keys", R"({"a": 1, "b": "x", "c": {"d": [{"e": 2}]}})",
       true},
      {"two entries", Manifest(Named("b") + "," + Named("a")), true, 120, 2},
      {"build number only", R"({"quillo_receiver_build_number": -7})", true,
       -7},
      {"keys after both are not examined",
       R"({"quillo_receiver_build_number": 1, "file_list": [], "z": ["s"]})",
       true, 1, 0},
      {"top-level array", "[]", false, 0, 0, "First token should be object\n."},
      {"empty buffer", "", false, 0, 0, "First token should be object\n."},
      {"blanks", " \n\t ", false, 0, 0, "First token should be object\n."},
      {"unknown array of strings", R"({"x": ["a", "b"]})", false, 0, 0,
       "Failed to skip array\n"},
      {"missing islink",
       Manifest(Entry(R"("name": "a", "sha1sum": "d1", "mode": "0644",
                         "uid": 0, "gid": 0, "isdir": false)")),
       false, 120, 0,
       "Failed to parse file property, some required fields are missing\n"},
      {"name twice makes up for a missing islink",
       Manifest(Entry(R"("name": "a", "name": "b", "sha1sum": "d1",
                         "mode": "0644", "uid": 0, "gid": 0, "isdir": false)")),
       true, 120, 1},
      {"mode as a bare number",
       Manifest(Entry(R"("name": "a", "sha1sum": "d1", "mode": 0755, "uid": 0,
                         "gid": 0, "isdir": false, "islink": false)")),
       false, 120, 0,
       "Expecting string, while it is 0Error: ParseFileProperty(): Failed to "
       "get mode\n"},
      {"uid as a string",
       Manifest(Entry(R"("name": "a", "sha1sum": "d1", "mode": "0644",
                         "uid": "0", "gid": 0, "isdir": false,
                         "islink": false)")),
       false, 120, 0,
       "Expecting int, while it is 3Error: ParseFileProperty(): Failed to get "
       "owner\n"},
      {"uid beyond 64 bits",
       Manifest(Entry(R"("name": "a", "sha1sum": "d1", "mode": "0644",
                         "uid": 99999999999999999999, "gid": 0,
                         "isdir": false, "islink": false)")),
       false, 120, 0, "Failed to parse 99999999999999999999 to int\n"},
      {"isdir not a boolean",
       Manifest(Entry(R"("name": "a", "sha1sum": "d1", "mode": "0644",
                         "uid": 0, "gid": 0, "isdir": yes, "islink": false)")),
       false, 120, 0, "Failed to parse yes to bool\n"},
      {"file_list not an array", R"({"file_list": {}})", false, 0, 0,
       "Type should be array, while it is 1\n"},
      {"file_list element not an object", Manifest("1"), false, 120, 0,
       "Type should be object, while it is 0\n"},
      {"unclosed object", R"({"a": 1)", false, 0, 0, "Failed to parse JSON\n"},
      {"bad escape", R"({"a": "\q"})", false, 0, 0,
       "Failed to parse JSON returns -2\n"},
      {"odd pair count runs out of tokens", R"({"a": {"b"}})", false, 0, 0,
       "Not enough tokens to skip\n"},
  };
  for (const ManifestCase& c : kCases) {
    SCOPED_TRACE(c.label);
    // Has to exist before the parser runs in order to catch its messages, and is new for each case
    // so that none carry over.
    CapturedOutput output;
    BuildPropertyParser parser;
    EXPECT_EQ(parser.InitializeFromBuffer(c.text.data(), c.text.size()), c.ok);
    if (c.ok) {
      EXPECT_EQ(parser.build_number(), c.build_number);
      EXPECT_EQ(parser.file_map().size(), c.files);
      // Catches a stray message from a parse that still succeeds, such as a key lookup past the
      // last token.
      EXPECT_EQ(output.err(), "");
    } else {
      // A substring is enough, as callers add their own messages while the failure travels up.
      EXPECT_NE(output.err().find(c.error), std::string::npos) << output.err();
    }
  }
}

TEST(BuildPropertyParserTest, FieldValues) {
  struct FieldCase {
    const char* label;
    std::string fields;
    uint32_t mode;
    int32_t uid;
  };
  // "0758" stops at the 8 with 7 * 8 + 5 = 61, which is 075. 4294967296 is 2 to the power 32, so
  // its low 32 bits are 0, and "root" has no digits to read and gives 0.
  const FieldCase kCases[] = {
      {"octal mode", R"("mode": "0755", "uid": 5)", 0755, 5},
      {"set-user-id mode", R"("mode": "4755", "uid": 0)", 04755, 0},
      {"mode stops at a non-octal digit", R"("mode": "0758", "uid": 0)", 075,
       0},
      {"mode without digits", R"("mode": "rw", "uid": 0)", 0, 0},
      {"uid as a bare word", R"("mode": "0644", "uid": root)", 0644, 0},
      {"uid kept to 32 bits", R"("mode": "0644", "uid": 4294967296)", 0644, 0},
      {"negative uid", R"("mode": "0644", "uid": -2)", 0644, -2},
  };
  for (const FieldCase& c : kCases) {
    SCOPED_TRACE(c.label);
    std::string text = Manifest(Entry(
        R"("name": "f", "sha1sum": "d1", "gid": 7, "isdir": false,
           "islink": true, )" +
        c.fields));
    BuildPropertyParser parser;
    ASSERT_TRUE(parser.InitializeFromBuffer(text.data(), text.size()));
    const FileProperty& file = parser.file_map().at("f");
    EXPECT_EQ(file.mode, c.mode);
    EXPECT_EQ(file.uid, c.uid);
    EXPECT_EQ(file.gid, 7);
    EXPECT_EQ(file.sha1sum, "d1");
    EXPECT_FALSE(file.isdir);
    EXPECT_TRUE(file.islink);
  }
}

TEST(BuildPropertyParserTest, FirstOfTwoEqualNamesIsKept) {
  std::string text = Manifest(
      Named("a") + "," +
      Named("a", R"("sha1sum": "d2", "mode": "0600", "uid": 1, "gid": 1,
                    "isdir": false, "islink": false)"));
  BuildPropertyParser parser;
  ASSERT_TRUE(parser.InitializeFromBuffer(text.data(), text.size()));
  ASSERT_EQ(parser.file_map().size(), 1u);
  // The digest tells the two entries apart: d1 comes from the first.
  EXPECT_EQ(parser.file_map().at("a").sha1sum, "d1");
}

TEST(BuildPropertyParserTest, EscapesStayUndecoded) {
  // The raw string keeps the backslash, so the JSON holds an escape for b; the map key still
  // contains that escape and is not "ab".
  std::string text = Manifest(Named(R"(a\u0062)"));
  BuildPropertyParser parser;
  ASSERT_TRUE(parser.InitializeFromBuffer(text.data(), text.size()));
  EXPECT_EQ(parser.file_map().count(R"(a\u0062)"), 1u);
}

TEST(BuildPropertyParserTest, DeepNestingIsRefusedNotRecursed) {
  std::string text = "{";
  // The braces balance, so the text is well formed; its 1000 levels are far above the 64 the
  // skipper follows. The captured output takes the messages logged while the failure travels back
  // up.
  for (int i = 0; i < 1000; ++i) text += "\"k\": {";
  text += std::string(1000, '}') + "}";
  CapturedOutput output;
  BuildPropertyParser parser;
  EXPECT_FALSE(parser.InitializeFromBuffer(text.data(), text.size()));
}

TEST(BuildPropertyParserTest, ReadsAFile) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.Path("m.json"), Manifest(Named("x"))));
  BuildPropertyParser parser;
  ASSERT_TRUE(parser.InitializeFromFile(dir.Path("m.json")));
  EXPECT_EQ(parser.build_number(), 120);
  EXPECT_EQ(parser.file_map().count("x"), 1u);

  CapturedOutput output;
  BuildPropertyParser missing;
  EXPECT_FALSE(missing.InitializeFromFile(dir.Path("none.json")));
}

}  // namespace
}  // namespace installer
