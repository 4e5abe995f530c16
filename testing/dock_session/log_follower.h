// Follows a log file that another program appends to, for steps that wait
// for a line: each refresh reads only what was added.

#ifndef TESTING_DOCK_SESSION_LOG_FOLLOWER_H_
#define TESTING_DOCK_SESSION_LOG_FOLLOWER_H_

#include <cstddef>
#include <string>

#include "base/files/file_path.h"

namespace ondrel::dock_session {

class LogFollower {
 public:
  explicit LogFollower(base::FilePath path);

  // Reads what was appended since the last refresh.
  void Refresh();
  const std::string& text() const { return text_; }
  const base::FilePath& path() const { return path_; }

 private:
  const base::FilePath path_;
  std::string text_;
};

}  // namespace ondrel::dock_session

#endif  // TESTING_DOCK_SESSION_LOG_FOLLOWER_H_
