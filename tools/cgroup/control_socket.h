// The local stream socket on which cgroup-statsd serves its statistics, and
// one client connection on it.

#ifndef TOOLS_CGROUP_CONTROL_SOCKET_H_
#define TOOLS_CGROUP_CONTROL_SOCKET_H_

#include <memory>
#include <string>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/file_path.h"
#include "base/files/scoped_file.h"
#include "base/functional/callback.h"
#include "base/time/time.h"
#include "base/timer/timer.h"

namespace ondrel::cgroupstats {

inline constexpr char kControlSocketPath[] = "/tmp/cgroup-statsd";
// Names another path, for a daemon that runs beside the device's own (a
// scratch set-up); the cgroup library's summary reads the same variable.
inline constexpr char kControlSocketVariable[] = "CGROUP_STANDIN_STATSD_SOCKET";
// A client that has not sent its command, or not taken its answer, by then
// is cut off so that it cannot hold up the daemon.
inline constexpr base::TimeDelta kControlClientTimeLimit = base::Seconds(2);

// kControlSocketVariable when set and not empty, else kControlSocketPath.
base::FilePath ControlSocketPath();

// A listening, non-blocking socket at |path| (backlog 1), owner-only from
// the moment it exists. Only a stale socket of ours (one that refuses
// connections, left by a daemon that died) is replaced; anything else there
// (a socket that answers, a file, a directory, an entry of another user) is
// left alone and reported. Invalid on failure (logged).
base::ScopedFD CreateControlSocket(const base::FilePath& path);

// Reads one command from an accepted connection and, for "dump-all", writes
// the answer; |done| runs (posted) when the connection is closed.
class ControlConnection {
 public:
  ControlConnection(base::ScopedFD fd,
                    base::OnceCallback<std::string()> dump_all,
                    base::OnceClosure done);
  ControlConnection(const ControlConnection&) = delete;
  ControlConnection& operator=(const ControlConnection&) = delete;
  ~ControlConnection();

  void Start();

 private:
  void OnReadable();
  void OnWritable();
  void OnTimeLimit();
  void Finish();

  base::ScopedFD fd_;
  base::OnceCallback<std::string()> dump_all_;
  base::OnceClosure done_;
  std::string answer_;
  size_t written_ = 0;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> read_watch_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> write_watch_;
  base::OneShotTimer time_limit_;
};

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_CONTROL_SOCKET_H_
