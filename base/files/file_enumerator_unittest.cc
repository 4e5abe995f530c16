/*
 * Checks directory listing against a small real tree that SetUp builds in a temporary directory
 * before each test. List drains an enumerator until it returns an empty path, makes the results
 * relative to the root and sorts them, so Listings compares what is found and not the order of
 * visits. InfoAndMissingRoot steps an enumerator by hand to look at one entry's details, the end
 * of a listing and a root that does not exist.
 */
#include "base/files/file_enumerator.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class FileEnumeratorTest : public testing::Test {
 protected:
  // root/{a.txt, .hidden, sub/{b.txt, deeper/c.log}, link -> sub}
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    root_ = temp_dir_.GetPath();
    ASSERT_TRUE(CreateDirectory(root_.Append("sub/deeper")));
    ASSERT_TRUE(WriteFile(root_.Append("a.txt"), "a"));
    ASSERT_TRUE(WriteFile(root_.Append(".hidden"), "h"));
    ASSERT_TRUE(WriteFile(root_.Append("sub/b.txt"), "bb"));
    ASSERT_TRUE(WriteFile(root_.Append("sub/deeper/c.log"), "ccc"));
    // The link's target is a directory, so without SHOW_SYM_LINKS the link is reported among the
    // directories, as "sub" itself is.
    ASSERT_TRUE(CreateSymbolicLink(root_.Append("sub"), root_.Append("link")));
  }

  std::vector<std::string> List(bool recursive, int types,
                                const std::string& pattern = "") {
    std::vector<std::string> found;
    FileEnumerator enumerator(root_, recursive, types, pattern);
    for (FilePath path = enumerator.Next(); !path.empty();
         path = enumerator.Next()) {
      FilePath relative;
      EXPECT_TRUE(root_.AppendRelativePath(path, &relative)) << path;
      found.push_back(relative.value());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  ScopedTempDir temp_dir_;
  FilePath root_;
};

TEST_F(FileEnumeratorTest, Listings) {
  using Names = std::vector<std::string>;
  const int kBoth = FileEnumerator::FILES | FileEnumerator::DIRECTORIES;
  EXPECT_EQ(List(false, FileEnumerator::FILES), (Names{".hidden", "a.txt"}));
  EXPECT_EQ(List(false, FileEnumerator::DIRECTORIES), (Names{"link", "sub"}));
  EXPECT_EQ(List(true, FileEnumerator::FILES),
            (Names{".hidden", "a.txt", "sub/b.txt", "sub/deeper/c.log"}));
  // The link to "sub" is listed but not descended into.
  EXPECT_EQ(List(true, kBoth),
            (Names{".hidden", "a.txt", "link", "sub", "sub/b.txt",
                   "sub/deeper", "sub/deeper/c.log"}));
  // The name "sub" does not match "*.txt", yet "sub/b.txt" is found, because the pattern does not
  // limit recursion.
  EXPECT_EQ(List(true, FileEnumerator::FILES, "*.txt"),
            (Names{"a.txt", "sub/b.txt"}));
  EXPECT_EQ(List(false, FileEnumerator::FILES | FileEnumerator::SHOW_SYM_LINKS),
            (Names{".hidden", "a.txt", "link"}));
}

TEST_F(FileEnumeratorTest, InfoAndMissingRoot) {
  FileEnumerator enumerator(root_.Append("sub"), false,
                            FileEnumerator::FILES);
  // The directory "deeper" beside b.txt is left out because only files are asked for, so the next
  // call already reports the end.
  EXPECT_EQ(enumerator.Next(), root_.Append("sub/b.txt"));
  FileEnumerator::FileInfo info = enumerator.GetInfo();
  EXPECT_EQ(info.GetName().value(), "b.txt");
  EXPECT_EQ(info.GetSize(), 2);
  EXPECT_FALSE(info.IsDirectory());
  EXPECT_TRUE(enumerator.Next().empty());
  // Calling again after the end must keep giving the empty path.
  EXPECT_TRUE(enumerator.Next().empty());

  FileEnumerator missing(root_.Append("nope"), true, FileEnumerator::FILES);
  EXPECT_TRUE(missing.Next().empty());
}

}  // namespace
}  // namespace base
