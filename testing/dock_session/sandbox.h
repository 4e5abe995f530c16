// The private view of the machine in which a dock session runs. The calling
// process (and everything it starts afterwards) gets new mount and network
// namespaces and a new root: a tmpfs that holds the host's top-level
// directories, bound so that programs and build trees are where they
// always are, and, in place of the device's own paths, directories of the
// session's scratch directory (/data, /cache, /factory, /system, /glent;
// and /tablet for the tablet's files),
// a /dev with only the host's plain character devices plus /dev/socket and
// /dev/input, and an empty /sys for the session's stand-in device files.
// The network namespace holds nothing but its own uevent socket, so the
// session can play the kernel's uevents to the dock.
//
// Nothing on the host changes; the mounts go with the last process of the
// session. Needs root (CAP_SYS_ADMIN), and must run before the process
// starts any thread.

#ifndef TESTING_DOCK_SESSION_SANDBOX_H_
#define TESTING_DOCK_SESSION_SANDBOX_H_

#include <string>

#include "base/files/file_path.h"

namespace ondrel::dock_session {

// The device paths the sandbox replaces, below |scratch|/device, and
// "/tablet" for the files the tablet sends.
inline constexpr const char* kDeviceDirectories[] = {
    "data", "cache", "factory", "system", "glent", "tablet"};

// False, with the reason, when the namespaces or mounts cannot be made.
bool EnterSandbox(const base::FilePath& scratch, std::string* why_not);

}  // namespace ondrel::dock_session

#endif  // TESTING_DOCK_SESSION_SANDBOX_H_
