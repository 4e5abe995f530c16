/*
 * Forks a child that creates socket pairs and passes their descriptors back over a channel as
 * SCM_RIGHTS control data. The parent receives a single message, reaps the child and takes the
 * descriptors only if the control data has exactly the length expected for the count. A failure on
 * either side gives an empty result.
 */
#include "base/test/socket_pair_from_child.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "base/posix/eintr_wrapper.h"

namespace base::test {
namespace {

constexpr size_t kMaxEnds = 2 * kMaxSocketPairsFromChild;

// In the child: only calls that are safe after fork in a threaded process.
[[noreturn]] void MakeAndSend(int channel, size_t count,
                              std::optional<uid_t> as_user) {
  // The user must change before the sockets are made, because the kernel records the credentials
  // in force at their creation.
  if (as_user && setuid(*as_user) != 0) _exit(1);
  int ends[kMaxEnds];
  for (size_t i = 0; i < count; ++i) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, &ends[2 * i]) != 0)
      _exit(1);
  }
  // A Unix stream socket needs at least one byte of ordinary data to carry control data; the
  // parent checks for it with got == 1.
  char byte = 0;
  iovec data = {&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ends))] = {};
  msghdr message = {};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  // The buffer has room for the largest count, but the lengths cover only the descriptors in use:
  // for a count of 2, four ints.
  message.msg_controllen = CMSG_SPACE(2 * count * sizeof(int));
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(2 * count * sizeof(int));
  memcpy(CMSG_DATA(header), ends, 2 * count * sizeof(int));
  _exit(sendmsg(channel, &message, 0) == 1 ? 0 : 1);
}

}  // namespace

SocketPairsFromChild MakeSocketPairsInChild(size_t count,
                                            std::optional<uid_t> as_user) {
  SocketPairsFromChild result;
  if (count == 0 || count > kMaxSocketPairsFromChild) return result;
  int channel[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
    return result;
  ScopedFD ours(channel[0]), theirs(channel[1]);
  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) MakeAndSend(theirs.get(), count, as_user);
  // Once the parent's copy is closed, a child that exits without sending makes recvmsg() return 0
  // instead of blocking forever.
  theirs.reset();

  char byte;
  iovec data = {&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(kMaxEnds * sizeof(int))] = {};
  msghdr message = {};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  const ssize_t got =
      HANDLE_EINTR(recvmsg(ours.get(), &message, MSG_CMSG_CLOEXEC));
  int status = 0;
  HANDLE_EINTR(waitpid(child, &status, 0));
  cmsghdr* header = got == 1 ? CMSG_FIRSTHDR(&message) : nullptr;
  if (!header || header->cmsg_type != SCM_RIGHTS ||
      header->cmsg_len != CMSG_LEN(2 * count * sizeof(int))) {
    return result;
  }
  int ends[kMaxEnds];
  memcpy(ends, CMSG_DATA(header), 2 * count * sizeof(int));
  for (size_t i = 0; i < 2 * count; ++i) result.ends.emplace_back(ends[i]);
  result.maker = child;
  return result;
}

}  // namespace base::test
