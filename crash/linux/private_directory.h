// A directory only this user can enter, for files that must not be seen
// or replaced by others (feedback reports hold the device's state), also
// when it lies in a shared place such as /tmp.

#ifndef CRASH_LINUX_PRIVATE_DIRECTORY_H_
#define CRASH_LINUX_PRIVATE_DIRECTORY_H_

#include "base/files/file_path.h"

namespace ondrel {

// Whether |path| is a directory (not a link to one) owned by this user
// with no access for group and others.
bool IsPrivateDirectory(const base::FilePath& path);

// Creates |path| with mode 0700 (its parent must exist) or accepts it when
// it already is private. False, with errno set, otherwise: someone else's
// directory or a link in its place is never used.
bool CreatePrivateDirectory(const base::FilePath& path);

}  // namespace ondrel

#endif  // CRASH_LINUX_PRIVATE_DIRECTORY_H_
