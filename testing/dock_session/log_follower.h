// Follows a log file that another program appends to, for steps that wait
// for a line: each refresh reads only what was added.

#ifndef TESTING_DOCK_SESSION_LOG_FOLLOWER_H_
#define TESTING_DOCK_SESSION_LOG_FOLLOWER_H_

#include <cstddef>
#include <map>
#include <string>

#include "base/files/file_path.h"

namespace ondrel::dock_session {

class LogFollower {
 public:
  explicit LogFollower(base::FilePath path);

  // Reads what was appended since the last refresh.
  void Refresh();
  const std::string& text() const { return text_; }

  // Whether |text| appears (in what the last refresh read) after its
  // appearance found last and after the mark; the appearance found is
  // used up, so each counts once.
  bool FindNext(const std::string& text);
  // From here on only what is appended after this point is searched: a
  // program that starts again writes to the same log, and a step that
  // waits for the new instance must not be satisfied by the old one's
  // lines. Refreshes first.
  void Mark();
  // Where the mark stands (0 without one).
  size_t mark() const { return mark_; }

 private:
  const base::FilePath path_;
  std::string text_;
  // Where the next search for each text starts.
  std::map<std::string, size_t> positions_;
  size_t mark_ = 0;
};

}  // namespace ondrel::dock_session

#endif  // TESTING_DOCK_SESSION_LOG_FOLLOWER_H_
