/*
 * Checks the deletion rule against real files and symbolic links in a temporary directory. The
 * fixture makes three sibling directories, and each test lists some of them, or one that does not
 * exist, as its scope. Besides the returned result, the tests look at the disk, so a file removed
 * in spite of a refusal is noticed.
 */
#include "crash/linux/deletion_scope.h"

#include <string>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using Result = DeletionScope::Result;

class DeletionScopeTest : public ::testing::Test {
 protected:
  // A failed ASSERT_TRUE ends the setup, and gtest then skips the test body, so no test runs on
  // half-made directories.
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    root_ = temp_dir_.GetPath();
    dumps_ = root_.Append("dumps");
    reports_ = root_.Append("reports");
    elsewhere_ = root_.Append("elsewhere");
    for (const base::FilePath& dir : {dumps_, reports_, elsewhere_})
      ASSERT_TRUE(base::CreateDirectory(dir));
  }

  // Uses EXPECT_TRUE because a fatal assertion needs a function returning void, and this one
  // returns the path so that callers can write and name a file in one step.
  base::FilePath Write(const base::FilePath& path) {
    EXPECT_TRUE(base::WriteFile(path, "x"));
    return path;
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath root_, dumps_, reports_, elsewhere_;
};

TEST_F(DeletionScopeTest, OnlyDirectlyInsideTheDirectories) {
  const DeletionScope scope({dumps_, reports_});
  ASSERT_TRUE(base::CreateDirectory(dumps_.Append("sub")));
  ASSERT_TRUE(base::CreateDirectory(dumps_.Append("empty")));
  ASSERT_TRUE(base::CreateSymbolicLink(elsewhere_, root_.Append("to_elsewhere")));
  ASSERT_TRUE(base::CreateSymbolicLink(dumps_, root_.Append("to_dumps")));
  const base::FilePath target = Write(elsewhere_.Append("target"));
  ASSERT_TRUE(base::CreateSymbolicLink(target, dumps_.Append("link")));

  struct Case {
    const char* name;
    base::FilePath path;
    // Whether to write a file at the path first. It is false for the directory made above, for the
    // missing file and for paths that cannot name a file.
    bool create;
    Result result;
    // Whether the path must be absent afterwards. That also holds for a path that never existed:
    // the empty one is refused, yet counts as gone.
    bool gone;
  };
  // What decides is where the parent really lies: to_dumps/2.dmp resolves into dumps_ and is
  // deleted, while to_elsewhere/z and dumps/../elsewhere/y resolve into elsewhere_ and stay. The
  // dump directory itself is refused because its parent, root_, is not listed.
  const Case kCases[] = {
      {"in the dump directory", dumps_.Append("1.dmp"), true, Result::kDeleted,
       true},
      {"in the report directory", reports_.Append("r.txt.gz"), true,
       Result::kDeleted, true},
      {"elsewhere", elsewhere_.Append("x"), true, Result::kOutside, false},
      {"below the dump directory", dumps_.Append("sub/x"), true,
       Result::kOutside, false},
      {"out through ..", dumps_.Append("../elsewhere/y"), true,
       Result::kOutside, false},
      {"in through a link to the directory", root_.Append("to_dumps/2.dmp"),
       true, Result::kDeleted, true},
      {"out through a link named like inside",
       root_.Append("to_elsewhere/z"), true, Result::kOutside, false},
      {"missing file", dumps_.Append("missing"), false, Result::kDeleted, true},
      {"an empty directory", dumps_.Append("empty"), false, Result::kDeleted,
       true},
      {"the directory itself", dumps_, false, Result::kOutside, false},
      {"dot", dumps_.Append("."), false, Result::kOutside, false},
      {"root", base::FilePath("/"), false, Result::kOutside, false},
      {"empty", base::FilePath(), false, Result::kOutside, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Written through the same spelling that is then deleted, so the file of to_dumps/2.dmp really
    // lies in dumps_.
    if (c.create) Write(c.path);
    EXPECT_EQ(scope.Delete(c.path), c.result);
    EXPECT_EQ(!base::PathExists(c.path), c.gone);
  }

  // A link inside is removed itself; what it points to stays.
  EXPECT_EQ(scope.Delete(dumps_.Append("link")), Result::kDeleted);
  EXPECT_FALSE(base::IsLink(dumps_.Append("link")));
  EXPECT_TRUE(base::PathExists(target));
}

TEST_F(DeletionScopeTest, AMissingDirectoryAllowsNothingThere) {
  const base::FilePath gone = root_.Append("gone");
  const DeletionScope scope({gone});
  const base::FilePath file = Write(elsewhere_.Append("x"));
  // The listed directory cannot be looked up, so it matches no parent. In the next call the parent
  // itself is missing, which Delete reports as nothing left to delete.
  EXPECT_EQ(scope.Delete(file), Result::kOutside);
  EXPECT_EQ(scope.Delete(gone.Append("x")), Result::kDeleted);
  EXPECT_TRUE(base::PathExists(file));
}

TEST_F(DeletionScopeTest, AFailedDeletionIsReported) {
  const DeletionScope scope({dumps_});
  ASSERT_TRUE(base::CreateDirectory(dumps_.Append("full")));
  Write(dumps_.Append("full/x"));
  // The first attempt fails because this is a directory, the second because x is still in it.
  EXPECT_EQ(scope.Delete(dumps_.Append("full")), Result::kFailed);
  EXPECT_TRUE(base::PathExists(dumps_.Append("full/x")));
}

}  // namespace
}  // namespace ondrel
