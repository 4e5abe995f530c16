#include "crash/linux/lockfile_rewrite.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/files/file.h"
#include "base/logging.h"

namespace ondrel {
namespace {

using Step = LockfileRewriteStop::Step;

// The writes of one rewrite, stopped where a test asks.
class Steps {
 public:
  Steps(base::File& file, const std::optional<LockfileRewriteStop>& stop)
      : file_(file), stop_(stop) {}

  // False when the rewrite stops at |step|, a point between writes.
  bool Reach(Step step) const { return !stop_ || stop_->after != step; }

  // Writes |data| at |offset| as part of |step|. With the stop in |step|,
  // only the bytes it lets through (counted over all of the step's
  // writes), and then false.
  bool Write(int64_t offset, std::string_view data, Step step) {
    size_t length = data.size();
    if (!Reach(step)) {
      length = std::min(length, stop_->written - std::min(stop_->written,
                                                           written_in_step_));
      written_in_step_ += length;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    return file_.WriteAndCheck(offset, {bytes, length}) &&
           length == data.size();
  }

  bool Blank(size_t begin, size_t end, Step step) {
    return begin >= end ||
           Write(static_cast<int64_t>(begin), std::string(end - begin, '\n'),
                 step);
  }

 private:
  base::File& file_;
  const std::optional<LockfileRewriteStop>& stop_;
  size_t written_in_step_ = 0;
};

// A non-empty line of a text: [begin, end), its "\n" left out.
struct Line {
  std::string_view Of(std::string_view text) const {
    return text.substr(begin, end - begin);
  }

  size_t begin = 0;
  size_t end = 0;
};

std::vector<Line> LinesOf(std::string_view text) {
  std::vector<Line> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    if (end > begin) lines.push_back({begin, end});
    begin = end + 1;
  }
  return lines;
}

void LogTooLarge(size_t max_size) {
  LOG(ERROR) << "Not rewriting the lock file: it would grow past " << max_size
             << " bytes, more than is read back";
}

// Steps 1 to 4 of the header.
bool RewriteThroughACopy(base::File& file, Steps& steps, size_t old_size,
                         std::string_view copy, std::string_view text) {
  if (!steps.Write(static_cast<int64_t>(old_size), copy, Step::kCopying) ||
      !steps.Reach(Step::kCopied) || !file.Flush()) {
    return false;
  }
  // Behind the old text the gap is blank already.
  if (!steps.Blank(0, std::min(text.size(), old_size), Step::kBlanking) ||
      !steps.Reach(Step::kBlanked) || !file.Flush()) {
    return false;
  }
  if (!steps.Write(0, text, Step::kWriting) || !steps.Reach(Step::kWritten) ||
      !file.Flush() || !file.SetLength(static_cast<int64_t>(text.size()))) {
    return false;
  }
  return steps.Reach(Step::kCut) && file.Flush();
}

// The change in place of the header, for a file with no room for a copy.
bool RewriteInPlace(base::File& file, Steps& steps, size_t old_size,
                    std::string_view text, size_t max_size) {
  std::string old_text(old_size, '\0');
  if (file.Read(0, old_text.data(), static_cast<int>(old_size)) !=
      static_cast<int>(old_size)) {
    return false;
  }
  const std::string_view old_view(old_text);
  const std::vector<Line> old_lines = LinesOf(old_view);
  // Lines as spelt, and as the entries they list: a line is matched by its
  // bytes first, and only when none is found by its entry.
  std::map<std::string_view, std::vector<size_t>> by_text;
  std::map<std::string, std::vector<size_t>> by_entry;
  bool by_entry_known = false;
  for (size_t i = 0; i < old_lines.size(); ++i)
    by_text[old_lines[i].Of(old_view)].push_back(i);

  // The new lines, in order, that old lines in the same order list; the
  // rest of the new text goes behind the old one.
  const std::vector<Line> new_lines = LinesOf(text);
  std::vector<bool> kept(old_lines.size(), false);
  size_t next_old = 0;
  size_t matched = 0;
  // The first of |lines| at or after |next_old|, if any.
  auto first_after = [&](const std::vector<size_t>& lines) {
    auto at = std::lower_bound(lines.begin(), lines.end(), next_old);
    return at == lines.end() ? std::nullopt : std::optional<size_t>(*at);
  };
  for (; matched < new_lines.size(); ++matched) {
    const std::string_view line = new_lines[matched].Of(text);
    std::optional<size_t> old_line;
    if (auto same = by_text.find(line); same != by_text.end())
      old_line = first_after(same->second);
    if (!old_line) {
      if (!by_entry_known) {
        // Lines before |next_old| can no longer be matched.
        for (size_t i = next_old; i < old_lines.size(); ++i) {
          if (std::optional<std::string> key =
                  LockfileEntryKey(old_lines[i].Of(old_view))) {
            by_entry[*key].push_back(i);
          }
        }
        by_entry_known = true;
      }
      const std::optional<std::string> key = LockfileEntryKey(line);
      if (auto same = key ? by_entry.find(*key) : by_entry.end();
          same != by_entry.end()) {
        old_line = first_after(same->second);
      }
    }
    if (!old_line) break;
    kept[*old_line] = true;
    next_old = *old_line + 1;
  }
  std::string added;
  if (matched < new_lines.size()) {
    if (old_size > 0 && old_text.back() != '\n') added = "\n";
    added += text.substr(new_lines[matched].begin);
  }
  if (old_size + added.size() > max_size) {
    LogTooLarge(max_size);
    return false;
  }

  if (!added.empty() &&
      (!steps.Write(static_cast<int64_t>(old_size), added, Step::kCopying) ||
       !steps.Reach(Step::kCopied) || !file.Flush())) {
    return false;
  }
  for (size_t i = 0; i < old_lines.size(); ++i) {
    if (!kept[i] &&
        !steps.Blank(old_lines[i].begin, old_lines[i].end, Step::kBlanking)) {
      return false;
    }
  }
  if (!steps.Reach(Step::kBlanked) || !file.Flush()) return false;
  // Blank lines at the end go; ones in front stay.
  if (added.empty()) {
    size_t end = 0;
    for (size_t i = 0; i < old_lines.size(); ++i) {
      if (kept[i]) end = std::min(old_lines[i].end + 1, old_size);
    }
    if (end < old_size && !file.SetLength(static_cast<int64_t>(end)))
      return false;
  }
  return steps.Reach(Step::kCut) && file.Flush();
}

}  // namespace

bool RewriteLockfile(const base::FilePath& path, std::string_view text,
                     std::optional<LockfileRewriteStop> stop,
                     size_t max_size) {
  DCHECK(text.empty() || text.back() == '\n');
  // Neither emptied nor created: the locked file, as it is.
  base::File file(path, base::File::FLAG_OPEN | base::File::FLAG_READ |
                            base::File::FLAG_WRITE);
  if (!file.IsValid()) return false;
  Steps steps(file, stop);
  if (!steps.Reach(Step::kOpened)) return false;
  const int64_t length = file.GetLength();
  if (length < 0) return false;
  size_t old_size = static_cast<size_t>(length);

  if (text.empty()) {
    // Nothing to keep.
    return file.SetLength(0) && steps.Reach(Step::kCut) && file.Flush();
  }
  if (old_size > max_size) {
    // Never read back: it holds no entry to keep.
    if (!file.SetLength(0) || !file.Flush()) return false;
    old_size = 0;
  }
  if (old_size == 0) {
    // Nothing to keep or to write over.
    if (text.size() > max_size) {
      LogTooLarge(max_size);
      return false;
    }
    return steps.Write(0, text, Step::kWriting) &&
           steps.Reach(Step::kWritten) && file.Flush();
  }

  // The new text may lie over the old lines of the entries it keeps, so it
  // first goes whole where steps 2 and 3 never write: behind the old text
  // and the new text's length both, after empty lines.
  char last = 0;
  if (file.Read(static_cast<int64_t>(old_size) - 1, &last, 1) != 1)
    return false;
  const size_t gap = std::max<size_t>(
      last == '\n' ? 0 : 1, text.size() - std::min(text.size(), old_size));
  if (old_size + gap + text.size() <= max_size) {
    const std::string copy = std::string(gap, '\n') + std::string(text);
    return RewriteThroughACopy(file, steps, old_size, copy, text);
  }
  return RewriteInPlace(file, steps, old_size, text, max_size);
}

}  // namespace ondrel
