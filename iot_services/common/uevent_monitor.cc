/*
 * Opens the netlink socket, or takes one from a test, and turns readable notifications into
 * delegate calls. Both factory functions go through Start, which sets up the watch only when the
 * socket and the delegate are usable. From then on each notification runs OnSocketReadable, which
 * reads one message and drops it unless size, sender credentials, uid and basic form all pass. The
 * delegate therefore gets raw bytes that IsBasicUevent has already accepted.
 */
#include "iot_services/common/uevent_monitor.h"

#include <errno.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "iot_services/common/uevent.h"

namespace ondrel {
namespace {

constexpr size_t kReceiveBufferSize = 8192;
// Room for one SCM_CREDENTIALS control message: on 64-bit Linux a 16-byte header and a 12-byte
// ucred make 28 bytes, padded to 32.
constexpr size_t kControlBufferSize = 32;

// Opens, configures and binds the kernel's uevent socket; logs and returns
// an invalid descriptor on failure.
base::ScopedFD OpenUeventSocket() {
  base::ScopedFD fd(
      socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT));
  if (!fd.is_valid()) {
    LOG(ERROR) << "Unable to open NETLINK_KOBJECT_UEVENT socket."
               << " errno='" << errno << "'";
    return base::ScopedFD();
  }
  // Makes the kernel attach the sender's credentials to received messages; without it
  // OnSocketReadable would drop them at its credentials check.
  const int on = 1;
  if (setsockopt(fd.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0) {
    LOG(ERROR) << "Unable to set SO_PASSCRED on netlink socket."
               << " errno='" << errno << "'";
    return base::ScopedFD();
  }
  sockaddr_nl address = {};
  address.nl_family = AF_NETLINK;
  // This is the socket's netlink port id, which must be unique per protocol within a network
  // namespace. A second socket bound this way in the same process fails while the first is open.
  address.nl_pid = static_cast<uint32_t>(getpid());
  // One bit per multicast group, so this joins groups 1 to 32.
  address.nl_groups = 0xFFFFFFFF;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) !=
      0) {
    LOG(ERROR) << "Unable to bind UEVENT socket."
               << " errno='" << errno << "'";
    return base::ScopedFD();
  }
  return fd;
}

}  // namespace

UeventMonitor::UeventMonitor() = default;
UeventMonitor::~UeventMonitor() = default;

// static
std::unique_ptr<UeventMonitor> UeventMonitor::Create(Delegate* delegate) {
  std::unique_ptr<UeventMonitor> monitor(new UeventMonitor());
  // Start may give up after logging, but the caller gets a non-null monitor either way.
  monitor->Start(OpenUeventSocket(), delegate, 0);
  return monitor;
}

// static
std::unique_ptr<UeventMonitor> UeventMonitor::CreateForTesting(
    Delegate* delegate, base::ScopedFD socket, uid_t uid) {
  std::unique_ptr<UeventMonitor> monitor(new UeventMonitor());
  monitor->Start(std::move(socket), delegate, uid);
  return monitor;
}

void UeventMonitor::Start(base::ScopedFD socket, Delegate* delegate,
                          uid_t expected_uid) {
  socket_ = std::move(socket);
  delegate_ = delegate;
  expected_uid_ = expected_uid;
  if (!socket_.is_valid()) {
    LOG(ERROR) << "UeventMonitor not started: invalid uevent socket.";
    return;
  }
  if (!delegate_) {
    LOG(ERROR) << "UeventMonitor not started: delegate is null.";
    return;
  }
  // The watch is declared after socket_ and so is destroyed first, ending before the descriptor
  // closes. The weak pointer turns a late callback into a no-op once the monitor is gone.
  watch_ = base::FileDescriptorWatcher::WatchReadable(
      socket_.get(), base::BindRepeating(&UeventMonitor::OnSocketReadable,
                                         weak_factory_.GetWeakPtr()));
  if (!watch_) {
    LOG(ERROR) << "UeventMonitor not started: unwatchable uevent socket.";
    return;
  }
  LOG(INFO) << "UeventMonitor started.";
}

void UeventMonitor::OnSocketReadable() {
  char data[kReceiveBufferSize] = {};
  alignas(cmsghdr) char control[kControlBufferSize] = {};
  iovec vector = {data, sizeof(data)};
  msghdr message = {};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);

  // MSG_DONTWAIT keeps a spurious wakeup from blocking the sequence; it shows up as EAGAIN and is
  // ignored quietly.
  ssize_t received = recvmsg(socket_.get(), &message, MSG_DONTWAIT);
  if (received < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    LOG(ERROR) << "Error reading from uevent socket."
               << " errno='" << errno << "'";
    return;
  }
  // A datagram longer than the buffer loses its tail, so a message of 8193 bytes is dropped whole
  // rather than delivered cut.
  if (message.msg_flags & MSG_TRUNC) {
    LOG(ERROR) << "Skipping truncated uevent message.";
    return;
  }
  if (message.msg_namelen != 0) {
    LOG(INFO) << "Ignoring new socket address.";
    return;
  }
  // Credentials only from a control message long enough to hold them.
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (!header || header->cmsg_level != SOL_SOCKET ||
      header->cmsg_type != SCM_CREDENTIALS ||
      header->cmsg_len < CMSG_LEN(sizeof(ucred))) {
    LOG(INFO) << "Ignoring message without sender credentials";
    return;
  }
  ucred credentials;
  std::memcpy(&credentials, CMSG_DATA(header), sizeof(credentials));
  if (credentials.uid != expected_uid_) {
    LOG(INFO) << "Ignoring uevent from non-root. If you are running a test, "
                 "please call CreateForTesting to construct a UeventMonitor."
              << " sender->uid='" << credentials.uid << "'";
    return;
  }
  const size_t length = static_cast<size_t>(received);
  // This also drops an empty datagram, and it establishes the precondition of GetUeventDevpath for
  // whatever the delegate does with the message.
  if (!IsBasicUevent(data, length)) {
    LOG(WARNING) << "event did not pass basic validation, dropping.";
    return;
  }
  // The delegate may destroy this monitor: nothing of it is used after.
  delegate_->OnUevent(data, length);
}

}  // namespace ondrel
