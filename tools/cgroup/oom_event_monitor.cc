/*
 * Init asks the kernel to signal an eventfd when a memory cgroup runs out of memory, and ReadEvent
 * polls that eventfd without blocking. The eventfd is the only state: it is invalid until Init
 * succeeds and again after Reset or a failed read, and ReadEvent returns false while it is. A
 * caller can thus tell a quiet cgroup (true, with *fired false) from a monitor that no longer
 * works (false).
 */
#include "tools/cgroup/oom_event_monitor.h"

#include <err.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/posix/eintr_wrapper.h"
#include "base/strings/stringprintf.h"
#include "platform/cgroup/cgroup.h"

namespace ondrel::cgroupstats {

OomEventMonitor::OomEventMonitor() = default;
OomEventMonitor::OomEventMonitor(OomEventMonitor&&) = default;
OomEventMonitor& OomEventMonitor::operator=(OomEventMonitor&&) = default;
OomEventMonitor::~OomEventMonitor() = default;

bool OomEventMonitor::Init(const std::string& cgroup_name) {
  const base::FilePath dir =
      cgroup::paths::GetMemReportingPath().Append(cgroup_name);
  base::ScopedFD event_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!event_fd.is_valid()) {
    warn("Failed to open the eventfd");
    return false;
  }
  const base::FilePath control_path = dir.Append("cgroup.event_control");
  base::ScopedFD control_fd(
      HANDLE_EINTR(open(control_path.value().c_str(), O_WRONLY | O_CLOEXEC)));
  if (!control_fd.is_valid()) {
    warn("Failed to open the file: %s", control_path.value().c_str());
    return false;
  }
  const base::FilePath oom_path = dir.Append("memory.oom_control");
  base::ScopedFD oom_fd(
      HANDLE_EINTR(open(oom_path.value().c_str(), O_RDONLY | O_CLOEXEC)));
  if (!oom_fd.is_valid()) {
    warn("Failed to open the file: %s", oom_path.value().c_str());
    return false;
  }
  // The kernel expects both descriptor numbers in decimal, such as "7 9", and looks them up in the
  // writing process, so both must still be open at the write.
  const std::string registration =
      base::StringPrintf("%d %d", event_fd.get(), oom_fd.get());
  if (HANDLE_EINTR(write(control_fd.get(), registration.data(),
                         registration.size())) < 0) {
    warn("Failure to write the %s", control_path.value().c_str());
    return false;
  }
  // The member changes only once the registration has worked, so a failed Init leaves an earlier
  // eventfd in place.
  event_fd_ = std::move(event_fd);
  return true;
}

bool OomEventMonitor::ReadEvent(bool* fired) {
  if (!fired || !event_fd_.is_valid()) return false;
  uint64_t counter = 0;
  // Reading an eventfd returns its count and sets it back to zero, so three events between two
  // calls give a single *fired = true.
  ssize_t n = HANDLE_EINTR(read(event_fd_.get(), &counter, sizeof(counter)));
  if (n == static_cast<ssize_t>(sizeof(counter))) {
    *fired = true;
    return true;
  }
  // A count of zero makes the non-blocking read fail with EAGAIN, which is the normal quiet case
  // and no error.
  if (n < 0 && errno == EAGAIN) {
    *fired = false;
    return true;
  }
  if (n < 0)
    warn("Failure reading event fd");
  else
    warnx("Incomplete read on event fd");
  Reset();
  return false;
}

void OomEventMonitor::Reset() { event_fd_.reset(); }

}  // namespace ondrel::cgroupstats
