// Rewriting the dump directory's lock file with a new list of entries.
//
// The file cannot be replaced by another one: its flock is the lock every
// crash writer of the device takes, and a new file would be a new lock. So
// it is rewritten in place, and never emptied first:
//   1. the new text is added behind the old one, after as many empty lines
//      as put it past the new text's length too, and synced;
//   2. the range the new text goes to is blanked (newlines) and synced;
//   3. the new text is written over the blanks;
//   4. the file is synced, cut to the new length, and synced again.
// Wherever a rewrite stops (a kill or a power loss, even in the middle of
// a write), every entry of the old list, or of the new one once step 1 is
// done, is still whole: in the old text until step 1 is done, then in the
// copy, where steps 2 and 3 never write. And no line lists what neither
// list does: a line cut short by the blanks or by the new text is broken
// (a JSON object is whole only with its first and last byte), never two
// lines spliced into one. What is left may repeat entries and hold broken
// lines; a repeated entry is harmless (a later copy is dropped as a
// duplicate, and once delivered its dump is gone), and empty and broken
// lines are dropped when the file is read.
//
// When old and new text together would not fit in what is ever read back
// (kMaxLockfileSize), the file is changed in place instead: the lines it
// keeps stay where they are (a line lists an entry of the new list when it
// reads as the same record, however it is spelt), the entries it lacks
// are added behind the old text and synced, then the lines of entries
// that go are blanked and synced, and blank lines at the end are cut. No
// kept line is ever written over, so again nothing is lost or spliced;
// the blank lines left in front go with the next rewrite that has room.
// The file never grows past what is read back: a rewrite that would is
// refused (ERROR), leaving the file as it is.

#ifndef CRASH_LINUX_LOCKFILE_REWRITE_H_
#define CRASH_LINUX_LOCKFILE_REWRITE_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/files/file_path.h"
#include "crash/linux/lockfile_format.h"

namespace ondrel {

// Where a test stops a rewrite, as a kill would stop it.
struct LockfileRewriteStop {
  enum class Step {
    kOpened,    // before anything is written
    kCopying,   // after |written| bytes of what goes behind the old text
    kCopied,    // that written, not synced yet
    kBlanking,  // after |written| bytes of blanks (over all of the step)
    kBlanked,   // the blanks written, not synced yet
    kWriting,   // after |written| bytes of the new text over the blanks
    kWritten,   // the new text written, the file not cut yet
    kCut,       // cut to the new length, not synced yet
  };
  Step after = Step::kOpened;
  size_t written = 0;
};

// Puts |text| (lines each ended by "\n") in the existing file |path| as
// described above; the file never grows past |max_size|. False when a
// step failed, the text does not fit, or |stop| stopped it.
bool RewriteLockfile(const base::FilePath& path, std::string_view text,
                     std::optional<LockfileRewriteStop> stop = std::nullopt,
                     size_t max_size = kMaxLockfileSize);

}  // namespace ondrel

#endif  // CRASH_LINUX_LOCKFILE_REWRITE_H_
