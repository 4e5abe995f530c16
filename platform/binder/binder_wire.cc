/*
 * Frames requests and replies alike as a three-word header followed by the data, and moves them
 * over a stream socket. The message functions build on WriteAll and ReadAll, which loop over
 * partial transfers. One absolute deadline runs through all of them, so header and data share a
 * single time budget.
 */
#include "platform/binder/binder_wire.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace kestrix::wire {
namespace {

// Waits until |fd| is ready for |events|, the deadline passes or a signal
// comes: the caller's next try tells which, and comes back here on EAGAIN.
// False with errno ETIMEDOUT once the deadline has passed. Without a
// deadline the I/O call itself waits.
bool WaitUntilReady(int fd, short events, Deadline deadline) {
  if (!deadline) return true;
  // Rounded up: with 0.3 ms left, rounding down would give 0 and report a time-out too early.
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now())
          .count();
  if (left <= 0) {
    errno = ETIMEDOUT;
    return false;
  }
  pollfd ready = {fd, events, 0};
  const int timeout_ms = static_cast<int>(std::min<int64_t>(left, INT_MAX));
  return poll(&ready, 1, timeout_ms) >= 0 || errno == EINTR;
}

}  // namespace

std::string RegistryDirectory() {
  const char* dir = getenv(kRegistryVariable);
  return dir && *dir ? dir : kDefaultRegistry;
}

std::chrono::milliseconds TransactionTimeLimit() {
  const char* text = getenv(kTimeLimitVariable);
  char* end = nullptr;
  long value = text ? strtol(text, &end, 10) : 0;
  // Rejects text without digits (end == text), trailing characters as in "50ms", and values out of
  // range. strtol clamps on overflow, so the range check catches that too.
  if (!text || end == text || *end != '\0' || value < 1 || value > 3600000)
    value = kDefaultTimeLimitMs;
  return std::chrono::milliseconds(value);
}

bool IsValidServiceName(const std::string& name) {
  // Refusing a leading dot also rules out "." and "..", which name directories.
  return !name.empty() && name.size() < 64 && name[0] != '.' &&
         name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool WriteAll(int fd, const void* data, size_t size, Deadline deadline) {
  // With a deadline send() must not block, since room seen by poll() may be gone or too small;
  // EAGAIN then leads back to the wait.
  const int flags = MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0);
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (!WaitUntilReady(fd, POLLOUT, deadline)) return false;
    ssize_t n = send(fd, bytes, size, flags);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n == 0) errno = ECONNRESET;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size, Deadline deadline) {
  const int flags = deadline ? MSG_DONTWAIT : 0;
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    if (!WaitUntilReady(fd, POLLIN, deadline)) return false;
    ssize_t n = recv(fd, bytes, size, flags);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer closed with bytes still owed. recv() sets no errno then, and a stale
    // ETIMEDOUT would make the caller report a time-out.
    if (n == 0) errno = ECONNRESET;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteMessage(int fd, uint32_t first, uint32_t second,
                  const std::vector<uint8_t>& data, Deadline deadline) {
  if (data.size() > kMaxMessage) {
    errno = EMSGSIZE;
    return false;
  }
  uint32_t header[3] = {first, second, static_cast<uint32_t>(data.size())};
  return WriteAll(fd, header, sizeof(header), deadline) &&
         WriteAll(fd, data.data(), data.size(), deadline);
}

bool ReadMessage(int fd, uint32_t* first, uint32_t* second,
                 std::vector<uint8_t>* data, Deadline deadline) {
  uint32_t header[3];
  if (!ReadAll(fd, header, sizeof(header), deadline)) return false;
  // The size comes from the peer, so it is checked before resize() allocates for it; the limit is
  // 1 << 20, or 1048576 bytes.
  if (header[2] > kMaxMessage) {
    errno = EMSGSIZE;
    return false;
  }
  *first = header[0];
  *second = header[1];
  data->resize(header[2]);
  return ReadAll(fd, data->data(), data->size(), deadline);
}

}  // namespace kestrix::wire
