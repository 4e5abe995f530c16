/*
 * Pins down the path operations with tables of inputs and expected text, one table per test, each
 * walked by a loop that builds fresh paths from a row. Results are compared as strings, so a stray
 * or missing separator counts as a failure. The rows concentrate on the edges: empty paths, "."
 * and "..", one, two and three leading separators, and names with several dots. Nothing is read
 * from or written to disk.
 */
#include "base/files/file_path.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

// One input and its single expected result, for tests that need no further columns.
struct UnaryCase {
  const char* input;
  const char* expected;
};

// The root rows belong together: "/" and "//" are their own directory and base name, while "///"
// shrinks to "/". In "aa//bb" both separators go, and "0:" shows that a colon is an ordinary
// character.
TEST(FilePathTest, DirNameAndBaseName) {
  const struct {
    const char* input;
    const char* dir;
    const char* base;
  } cases[] = {
      {"", ".", ""},
      {"aa", ".", "aa"},
      {"/aa/bb", "/aa", "bb"},
      {"/aa/bb/", "/aa", "bb"},
      {"/aa/bb//", "/aa", "bb"},
      {"/aa/bb/ccc", "/aa/bb", "ccc"},
      {"/aa", "/", "aa"},
      {"/aa/", "/", "aa"},
      {"/", "/", "/"},
      {"//", "//", "//"},
      {"///", "/", "/"},
      {"aa/", ".", "aa"},
      {"aa/bb", "aa", "bb"},
      {"aa//bb", "aa", "bb"},
      {"//aa", "//", "aa"},
      {"//aa/bb", "//aa", "bb"},
      {"0:", ".", "0:"},
  };
  for (const auto& c : cases) {
    FilePath path(c.input);
    EXPECT_EQ(path.DirName().value(), c.dir) << c.input;
    EXPECT_EQ(path.BaseName().value(), c.base) << c.input;
  }
}

// An empty component still strips trailing separators, so "/aa/" becomes "/aa". The roots "/" and
// "//" take a name without a further separator.
TEST(FilePathTest, Append) {
  const struct {
    const char* path;
    const char* component;
    const char* expected;
  } cases[] = {
      {"", "cc", "cc"},
      {".", "ff", "ff"},
      {".", "", "."},
      {"/", "cc", "/cc"},
      {"/aa", "", "/aa"},
      {"/aa/", "", "/aa"},
      {"//aa", "", "//aa"},
      {"//aa/", "", "//aa"},
      {"//", "aa", "//aa"},
      {"/aa/bb", "cc", "/aa/bb/cc"},
      {"/aa/bb/", "cc", "/aa/bb/cc"},
      {"aa/bb/", "cc", "aa/bb/cc"},
      {"aa", "bb/cc", "aa/bb/cc"},
      {"aa", "/bb", "aa//bb"},  // Never re-rooted.
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilePath(c.path).Append(c.component).value(), c.expected)
        << c.path << " + " << c.component;
    // The overload taking a FilePath must agree with the one taking text on each row.
    EXPECT_EQ(FilePath(c.path).Append(FilePath(c.component)).value(),
              c.expected);
  }
  // Text after a NUL is dropped, in constructors and in components.
  EXPECT_EQ(FilePath(std::string_view("a\0b", 3)).value(), "a");
  // The length is passed explicitly because a view made from a bare literal would end at the NUL
  // and leave the cut untested. The 6 counts "y", the NUL and "/etc".
  EXPECT_EQ(FilePath("x").Append(std::string_view("y\0/etc", 6)).value(),
            "x/y");
}

// The two extension columns differ just where a double extension joins, and the last column
// follows the joined form. "/a.b/foo" guards against taking a directory's dot, and "/foo.bar/"
// shows that removal also drops the trailing separator. A name such as ".bashrc" is all extension,
// so removing it leaves nothing.
TEST(FilePathTest, Extensions) {
  const struct {
    const char* input;
    const char* extension;
    const char* final_extension;
    const char* removed;
  } cases[] = {
      {"", "", "", ""},
      {".", "", "", "."},
      {"..", "", "", ".."},
      {"foo", "", "", "foo"},
      {"foo.txt", ".txt", ".txt", "foo"},
      {"/a.b/foo", "", "", "/a.b/foo"},
      {"/a.b/foo.", ".", ".", "/a.b/foo"},
      {".bashrc", ".bashrc", ".bashrc", ""},
      {"foo.tar.gz", ".tar.gz", ".gz", "foo"},
      {"dump.txt.gz", ".txt.gz", ".gz", "dump"},
      {"foo.TAR.GZ", ".TAR.GZ", ".GZ", "foo"},
      {"foo.tar.bz2", ".tar.bz2", ".bz2", "foo"},
      {"foo.tar.xz", ".tar.xz", ".xz", "foo"},
      {"foo.tar.Z", ".tar.Z", ".Z", "foo"},
      {"foo.tar.bz", ".tar.bz", ".bz", "foo"},
      {"foo.1234.gz", ".1234.gz", ".gz", "foo"},
      {"foo.12345.gz", ".gz", ".gz", "foo.12345"},  // Too long to join.
      {"foo..gz", ".gz", ".gz", "foo."},            // Empty one does not.
      {"foo.tar.zip", ".zip", ".zip", "foo.tar"},
      {"foo.user.js", ".user.js", ".js", "foo"},
      {"a/b.c/d.gz", ".gz", ".gz", "a/b.c/d"},
      {"/foo.bar/", ".bar", ".bar", "/foo"},
  };
  for (const auto& c : cases) {
    FilePath path(c.input);
    EXPECT_EQ(path.Extension(), c.extension) << c.input;
    EXPECT_EQ(path.FinalExtension(), c.final_extension) << c.input;
    EXPECT_EQ(path.RemoveExtension().value(), c.removed) << c.input;
  }
  EXPECT_EQ(FilePath("foo.tar.gz").RemoveFinalExtension().value(), "foo.tar");
  EXPECT_TRUE(FilePath("foo.TXT").MatchesExtension(".txt"));
  // The whole extension here is ".tar.gz", so ".gz" alone matches only in the final form below.
  EXPECT_FALSE(FilePath("foo.tar.gz").MatchesExtension(".gz"));
  EXPECT_TRUE(FilePath("foo.tar.gz").MatchesFinalExtension(".gz"));
}

// The first three rows have no usable name and give an empty path for both operations. For
// "foo.tar.gz" adding keeps the old text and gives "foo.tar.gz.zip", while replacing drops the
// joined ".tar.gz" and gives "foo.zip". An extension of "" or "." changes nothing when added but
// removes the old one when replacing.
TEST(FilePathTest, AddReplaceInsertExtension) {
  const struct {
    const char* input;
    const char* extension;
    const char* added;
    const char* replaced;
  } cases[] = {
      {"", "txt", "", ""},
      {".", "txt", "", ""},
      {"..", "txt", "", ""},
      {"foo", "txt", "foo.txt", "foo.txt"},
      {"foo", ".txt", "foo.txt", "foo.txt"},
      {"foo.", "txt", "foo.txt", "foo.txt"},
      {"foo.bar", "txt", "foo.bar.txt", "foo.txt"},
      {"foo.tar.gz", "zip", "foo.tar.gz.zip", "foo.zip"},
      {"foo.bar", "", "foo.bar", "foo"},
      {"foo.bar", ".", "foo.bar", "foo"},
      {"/a.b/foo", "txt", "/a.b/foo.txt", "/a.b/foo.txt"},
  };
  for (const auto& c : cases) {
    FilePath path(c.input);
    EXPECT_EQ(path.AddExtension(c.extension).value(), c.added) << c.input;
    EXPECT_EQ(path.ReplaceExtension(c.extension).value(), c.replaced)
        << c.input;
  }
  // The suffix goes before the joined extension, not between ".tar" and ".gz", and the directory
  // part is kept.
  EXPECT_EQ(FilePath("a/b.tar.gz").InsertBeforeExtension("-1").value(),
            "a/b-1.tar.gz");
  EXPECT_EQ(FilePath("..").InsertBeforeExtension("-1").value(), "");
}

// Splitting resolves nothing: "foo/../bar" keeps its ".." and an inner "." stays, while a path of
// just "." has no components. "foo..bar/..baz" contains ".." in its text but in no component made
// only of dots and white space, so it does not refer to a parent; ".. " and "..." do count.
TEST(FilePathTest, Components) {
  using Components = std::vector<std::string>;
  const struct {
    const char* input;
    Components components;
    bool absolute;
    bool references_parent;
  } cases[] = {
      {"", {}, false, false},
      {".", {}, false, false},
      {"/", {"/"}, true, false},
      {"//", {"//"}, true, false},
      {"/foo/bar", {"/", "foo", "bar"}, true, false},
      {"foo/./bar/", {"foo", ".", "bar"}, false, false},
      {"../foo", {"..", "foo"}, false, true},
      {"foo/..", {"foo", ".."}, false, true},
      {"foo/../bar", {"foo", "..", "bar"}, false, true},
      {"foo..bar/..baz", {"foo..bar", "..baz"}, false, false},
      {"a/.. /b", {"a", ".. ", "b"}, false, true},
      {"a/.../b", {"a", "...", "b"}, false, true},
  };
  for (const auto& c : cases) {
    FilePath path(c.input);
    EXPECT_EQ(path.GetComponents(), c.components) << c.input;
    EXPECT_EQ(path.IsAbsolute(), c.absolute) << c.input;
    EXPECT_EQ(path.ReferencesParent(), c.references_parent) << c.input;
  }
}

// "/foo/barbaz" shares its leading text with "/foo/bar" but not a whole component, so it is not
// below it. "/foo" and "foo/bar" differ because the root is a component of its own.
TEST(FilePathTest, IsParentAndAppendRelativePath) {
  const struct {
    const char* parent;
    const char* child;
    bool is_parent;
    const char* relative;
  } cases[] = {
      {"/", "/foo/bar", true, "foo/bar"},
      {"/foo/bar", "/foo/bar/baz", true, "baz"},
      {"/foo/bar/", "/foo/bar//baz/", true, "baz"},
      {"foo", "foo/bar", true, "bar"},
      {"/foo/bar", "/foo/bar", false, ""},
      {"/foo/bar", "/foo/barbaz", false, ""},
      {"/foo/bar/baz", "/foo/bar", false, ""},
      {"", "foo", false, ""},
      {"/foo", "foo/bar", false, ""},
  };
  for (const auto& c : cases) {
    FilePath parent(c.parent);
    FilePath child(c.child);
    EXPECT_EQ(parent.IsParent(child), c.is_parent)
        << c.parent << " " << c.child;
    // Made anew for each row, since AppendRelativePath adds to what is already there. On failure
    // it stays empty, which the "" rows expect.
    FilePath relative;
    EXPECT_EQ(parent.AppendRelativePath(child, &relative), c.is_parent);
    EXPECT_EQ(relative.value(), c.relative);
  }
}

// Two separators alone survive as a root of their own but three collapse to one; after a name, any
// number of them goes.
TEST(FilePathTest, TrailingSeparators) {
  const UnaryCase cases[] = {
      {"", ""},   {"/", "/"},     {"//", "//"},     {"///", "/"},
      {"a/", "a"}, {"a//", "a"}, {"/a/b///", "/a/b"}, {"//a/", "//a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilePath(c.input).StripTrailingSeparators().value(), c.expected)
        << c.input;
  }
  EXPECT_TRUE(FilePath("a/").EndsWithSeparator());
  EXPECT_EQ(FilePath("a").AsEndingWithSeparator().value(), "a/");
  // An empty path must not become "/".
  EXPECT_EQ(FilePath("").AsEndingWithSeparator().value(), "");
  // The two bytes after "caf" are not ASCII, and the result is empty, not the readable part "caf".
  EXPECT_EQ(FilePath("caf\xC3\xA9").MaybeAsASCII(), "");
}

}  // namespace
}  // namespace base
