#include "shlib/reboot/watchdog_command.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/string_number_conversions.h"

namespace ondrel {
namespace {

// The reply is read into a buffer of this size, one byte kept for a NUL.
constexpr size_t kReplyBufferSize = 4096;

int64_t GetReplyTimeoutMs(const base::CommandLine& command_line) {
  if (!command_line.HasSwitch(kWatchdogSocketTimeoutSwitch))
    return kDefaultWatchdogTimeoutMs;
  const std::string value =
      command_line.GetSwitchValueASCII(kWatchdogSocketTimeoutSwitch);
  int64_t timeout_ms = 0;
  if (!base::StringToInt64(value, &timeout_ms)) {
    LOG(ERROR) << "Invalid " << kWatchdogSocketTimeoutSwitch
               << " flag: " << value
               << " using default value: " << kDefaultWatchdogTimeoutMs;
    return kDefaultWatchdogTimeoutMs;
  }
  return timeout_ms;
}

// Milliseconds (not negative) as a timeval, saturating at the end of the
// 64-bit range of microseconds.
timeval ToTimeval(int64_t ms) {
  int64_t us;
  if (__builtin_mul_overflow(ms, 1000, &us)) {
    us = std::numeric_limits<int64_t>::max();
  }
  timeval tv;
  tv.tv_sec = static_cast<time_t>(us / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  return tv;
}

bool SetTimeout(int fd, int option, int64_t ms) {
  // The kernel refuses a negative time-out below one second but takes one
  // of whole negative seconds as "do not wait"; refuse them all alike,
  // before anything is sent.
  if (ms < 0) {
    errno = EDOM;
    return false;
  }
  const timeval tv = ToTimeval(ms);
  return setsockopt(fd, SOL_SOCKET, option, &tv, sizeof(tv)) == 0;
}

}  // namespace

bool SendWatchdogCommand(const std::string& command) {
  const base::CommandLine& command_line =
      base::CommandLine::ForCurrentProcessOrEmpty();
  const base::FilePath path = WatchdogSocketPath(command_line);
  if (!base::PathExists(path)) {
    LOG(ERROR) << "Watchdog unix socket does not exist; unable to send "
                  "reboot: "
               << "socket=" << path.value();
    return false;
  }

  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // A longer path would have to be cut and could name another socket.
  if (path.value().size() >= sizeof(address.sun_path)) {
    LOG(ERROR) << "Watchdog unix socket path is too long; unable to send "
                  "reboot: "
               << "socket=" << path.value();
    return false;
  }
  memcpy(address.sun_path, path.value().data(), path.value().size());

  base::ScopedFD fd(
      HANDLE_EINTR(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)));
  if (!fd.is_valid()) {
    PLOG(ERROR) << "Failed to open watchdog socket";
    return false;
  }

  // Connecting and writing get the reply's time-out too, or the default one
  // when the reply may take as long as it likes: neither ever blocks the
  // caller without limit.
  const int64_t reply_timeout_ms = GetReplyTimeoutMs(command_line);
  const int64_t send_timeout_ms =
      reply_timeout_ms > 0 ? reply_timeout_ms : kDefaultWatchdogTimeoutMs;
  if (!SetTimeout(fd.get(), SO_SNDTIMEO, send_timeout_ms)) {
    PLOG(ERROR) << "Failed to set socket timeout";
    return false;
  }
  if (HANDLE_EINTR(connect(fd.get(),
                           reinterpret_cast<const sockaddr*>(&address),
                           sizeof(address))) != 0) {
    PLOG(ERROR) << "Failed to connect to watchdog socket";
    return false;
  }

  // A zero time-out waits for the reply without limit.
  if (!SetTimeout(fd.get(), SO_RCVTIMEO, reply_timeout_ms)) {
    PLOG(ERROR) << "Failed to set socket timeout";
    return false;
  }

  // The command travels with its terminating NUL.
  const char* data = command.c_str();
  size_t remaining = command.size() + 1;
  while (remaining > 0) {
    ssize_t written =
        HANDLE_EINTR(send(fd.get(), data, remaining, MSG_NOSIGNAL));
    if (written < 0) {
      PLOG(ERROR) << "Write failed";
      return false;
    }
    data += written;
    remaining -= static_cast<size_t>(written);
  }

  char reply[kReplyBufferSize];
  ssize_t got = HANDLE_EINTR(recv(fd.get(), reply, sizeof(reply) - 1, 0));
  if (got < 0) {
    PLOG(ERROR) << "Failed to read response";
    return false;
  }
  // The daemon took the command; what it says is not examined.
  reply[got] = '\0';
  LOG(INFO) << "Sent reboot command to watchdog daemon: " << command;
  return true;
}

}  // namespace ondrel
