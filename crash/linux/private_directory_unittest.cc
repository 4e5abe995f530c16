/*
 * Tries the check and the creation on real paths in a temporary directory: fresh, already private,
 * open to others, a link, a plain file and a missing parent.
 */
#include "crash/linux/private_directory.h"

#include <sys/stat.h>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

TEST(PrivateDirectoryTest, CreatedOrAcceptedOnlyWhenPrivate) {
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  const base::FilePath root = temp_dir.GetPath();

  const base::FilePath fresh = root.Append("fresh");
  ASSERT_TRUE(CreatePrivateDirectory(fresh));
  int mode = 0;
  ASSERT_TRUE(base::GetPosixFilePermissions(fresh, &mode));
  EXPECT_EQ(mode & 0777, 0700);
  EXPECT_TRUE(CreatePrivateDirectory(fresh)) << "an existing private one";

  const base::FilePath open_to_others = root.Append("open");
  ASSERT_TRUE(base::CreateDirectory(open_to_others));
  // Set explicitly, as the umask decides the mode of a new directory: 0755 & 077 leaves 055, which
  // is refused.
  ASSERT_TRUE(base::SetPosixFilePermissions(open_to_others, 0755));
  EXPECT_FALSE(CreatePrivateDirectory(open_to_others));

  const base::FilePath link = root.Append("link");
  // The target itself passes the check, so only the link can be the reason for the refusal.
  ASSERT_TRUE(base::CreateSymbolicLink(fresh, link));
  EXPECT_FALSE(CreatePrivateDirectory(link)) << "a link, even to one";
  EXPECT_FALSE(IsPrivateDirectory(link));

  const base::FilePath file = root.Append("file");
  ASSERT_TRUE(base::WriteFile(file, "x"));
  EXPECT_FALSE(CreatePrivateDirectory(file));

  EXPECT_FALSE(CreatePrivateDirectory(root.Append("no/parent")));
}

}  // namespace
}  // namespace ondrel
