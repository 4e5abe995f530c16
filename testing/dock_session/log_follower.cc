/*
 * Keeps the log's text in memory: Refresh reads the file from the offset text_.size() to its end,
 * and FindNext searches only that copy, so a caller refreshes before it searches.
 */
#include "testing/dock_session/log_follower.h"

#include <algorithm>

#include "base/files/file.h"

namespace ondrel::dock_session {

LogFollower::LogFollower(base::FilePath path) : path_(std::move(path)) {}

void LogFollower::Refresh() {
  base::File file(path_, base::File::FLAG_OPEN | base::File::FLAG_READ);
  if (!file.IsValid()) return;
  char buffer[65536];
  int read;
  while ((read = file.Read(static_cast<int64_t>(text_.size()), buffer,
                           sizeof(buffer))) > 0) {
    text_.append(buffer, static_cast<size_t>(read));
  }
}

bool LogFollower::FindNext(const std::string& text) {
  size_t& position = positions_[text];
  // A text not asked for before starts at 0, so the mark alone decides.
  const size_t found = text_.find(text, std::max(position, mark_));
  if (found == std::string::npos) return false;
  position = found + text.size();
  return true;
}

void LogFollower::Mark() {
  Refresh();
  mark_ = text_.size();
}

}  // namespace ondrel::dock_session
