// sockdrain: connects to a local stream socket and copies everything its
// server sends to standard output, optionally within an overall deadline.

#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace {

constexpr int64_t kNanosPerMilli = 1000000;

int64_t MonotonicNanos() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

[[noreturn]] void Fail(const char* format, const char* a, const char* b) {
  fprintf(stderr, format, a, b);
  exit(1);
}

// Writes all of |data| to standard output, resuming after partial and
// interrupted writes.
void WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(STDOUT_FILENO, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("sockdrain: write: stdout: %s\n", strerror(errno), nullptr);
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) errx(1, "usage: %s <path> [timeout ms]", argv[0]);
  const char* path = argv[1];

  const bool has_deadline = argc == 3;
  int64_t deadline = 0;
  if (has_deadline) {
    // A timeout too large to represent means no practical limit.
    long long timeout_ms = strtoll(argv[2], nullptr, 10);
    int64_t timeout_ns;
    if (__builtin_mul_overflow(timeout_ms, kNanosPerMilli, &timeout_ns) ||
        __builtin_add_overflow(MonotonicNanos(), timeout_ns, &deadline)) {
      deadline = timeout_ms < 0 ? INT64_MIN : INT64_MAX;
    }
  }

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("sockdrain: socket: %s\n", strerror(errno), nullptr);

  sockaddr_un address;
  memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof(address.sun_path))
    Fail("sockdrain: path too long: %s\n", path, nullptr);
  memcpy(address.sun_path, path, strlen(path));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0)
    Fail("sockdrain: connect: %s: %s\n", path, strerror(errno));

  static char buffer[16384];
  for (;;) {
    int wait_ms = -1;
    if (has_deadline) {
      int64_t left = deadline - MonotonicNanos();
      if (left < kNanosPerMilli)
        Fail("sockdrain: poll: %s: deadline exceeded\n", path, nullptr);
      int64_t left_ms = left / kNanosPerMilli;
      wait_ms = left_ms > INT_MAX ? INT_MAX : static_cast<int>(left_ms);
    }
    pollfd entry = {fd, POLLIN, 0};
    int ready = poll(&entry, 1, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Fail("sockdrain: poll: %s: %s\n", path, strerror(errno));
    }
    // Hang-up or error alone also means the next read will not block: it
    // reports the end or the error instead of spinning here.
    if (ready == 0 || !(entry.revents & (POLLIN | POLLHUP | POLLERR))) continue;

    ssize_t received = read(fd, buffer, sizeof(buffer));
    if (received < 0) Fail("sockdrain: read: %s: %s\n", path, strerror(errno));
    if (received == 0) {
      close(fd);
      return 0;
    }
    WriteAll(buffer, static_cast<size_t>(received));
  }
}
