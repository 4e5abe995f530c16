// Rewriting the dump directory's lock file with a new list of entries.
//
// The file cannot be replaced by another one: its flock is the lock every
// crash writer of the device takes, and a new file would be a new lock. So
// it is rewritten in place, and never emptied first:
//   1. the new text is added behind the old one, after as many empty lines
//      as put it past the new text's length too, and synced;
//   2. the new text is written over the start of the file;
//   3. the file is synced, cut to the new length, and synced again.
// Wherever a rewrite stops (a kill or a power loss, even in the middle of
// a write), every entry of the old list, or of the new one once step 1 is
// done, is still whole: in the old text until step 1 is done, then in the
// copy, where step 2 never writes. What is left may repeat entries and
// hold a broken line; a repeated entry is harmless (once delivered, its
// dump is gone and the line drops), and empty and broken lines are dropped
// when the file is read. Step 1 is left out when there is nothing to keep,
// or when the file would grow past what is ever read back
// (kMaxLockfileSize): then an entry is still lost only when the rewrite
// stops in the middle of writing it over its own old line.

#ifndef CRASH_LINUX_LOCKFILE_REWRITE_H_
#define CRASH_LINUX_LOCKFILE_REWRITE_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/files/file_path.h"

namespace ondrel {

// Where a test stops a rewrite, as a kill would stop it.
struct LockfileRewriteStop {
  enum class Step {
    kOpened,   // before anything is written
    kCopying,  // after |written| bytes of the copy behind the old text
    kCopied,   // the copy written
    kWriting,  // after |written| bytes of the new text over the old one
    kWritten,  // the new text written, the file not cut yet
    kCut,      // cut to the new length, not synced yet
  };
  Step after = Step::kOpened;
  size_t written = 0;
};

// Puts |text| in the existing file |path| as described above. False when a
// step failed or |stop| stopped it.
bool RewriteLockfile(const base::FilePath& path, std::string_view text,
                     std::optional<LockfileRewriteStop> stop = std::nullopt);

}  // namespace ondrel

#endif  // CRASH_LINUX_LOCKFILE_REWRITE_H_
