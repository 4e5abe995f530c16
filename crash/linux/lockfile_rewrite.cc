#include "crash/linux/lockfile_rewrite.h"

#include <algorithm>
#include <string>

#include "base/files/file.h"
#include "crash/linux/lockfile_format.h"

namespace ondrel {
namespace {

using Step = LockfileRewriteStop::Step;

bool StopsAfter(const std::optional<LockfileRewriteStop>& stop, Step step) {
  return stop && stop->after == step;
}

// Writes |data| at |offset|; with |stop| at |step|, only the bytes it lets
// through, and then reports a failure.
bool WriteAt(base::File& file, int64_t offset, std::string_view data,
             const std::optional<LockfileRewriteStop>& stop, Step step) {
  const size_t length =
      StopsAfter(stop, step) ? std::min(stop->written, data.size())
                             : data.size();
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  return file.WriteAndCheck(offset, {bytes, length}) && length == data.size();
}

}  // namespace

bool RewriteLockfile(const base::FilePath& path, std::string_view text,
                     std::optional<LockfileRewriteStop> stop) {
  // Neither emptied nor created: the locked file, as it is.
  base::File file(path, base::File::FLAG_OPEN | base::File::FLAG_READ |
                            base::File::FLAG_WRITE);
  if (!file.IsValid() || StopsAfter(stop, Step::kOpened)) return false;
  const int64_t old_size = file.GetLength();
  if (old_size < 0) return false;

  // The new text may lie over the old lines of the entries it keeps, so it
  // first goes whole where step 2 never writes: behind the old text and
  // the new text's length both, after empty lines.
  bool copied = false;
  if (old_size > 0 && !text.empty()) {
    char last = 0;
    if (file.Read(old_size - 1, &last, 1) != 1) return false;
    const size_t gap = std::max<size_t>(
        last == '\n' ? 0 : 1,
        text.size() > static_cast<uint64_t>(old_size) ? text.size() - old_size
                                                       : 0);
    const std::string copy = std::string(gap, '\n') + std::string(text);
    // A file too large to be read back would lose every entry.
    if (static_cast<uint64_t>(old_size) + copy.size() <= kMaxLockfileSize) {
      if (!WriteAt(file, old_size, copy, stop, Step::kCopying) ||
          StopsAfter(stop, Step::kCopied) || !file.Flush()) {
        return false;
      }
      copied = true;
    }
  }

  if (!WriteAt(file, 0, text, stop, Step::kWriting) ||
      StopsAfter(stop, Step::kWritten)) {
    return false;
  }
  // The new text is on the disk before what lies behind it is cut away.
  if ((copied || static_cast<uint64_t>(old_size) > text.size()) &&
      (!file.Flush() || !file.SetLength(static_cast<int64_t>(text.size())))) {
    return false;
  }
  if (StopsAfter(stop, Step::kCut)) return false;
  return file.Flush();
}

}  // namespace ondrel
