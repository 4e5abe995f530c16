/*
 * Runs a local socket server on one thread, which takes connections one at a time, reads a single
 * packet from each and uses up one script step to answer, close or hold it. Callers on other
 * threads share the script, the observer, the records and the held connections with it under
 * lock_, and changed_ wakes those who wait for progress. A byte in the wake pipe ends the thread.
 * Set the script before Start() if the first connection must follow it.
 */
#include "testing/fake_watchdog/fake_watchdog.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

namespace testing_watchdog {
namespace {

constexpr size_t kMaxPacket = 4096;

// MSG_NOSIGNAL makes a send to a closed peer fail quietly; otherwise SIGPIPE would by default end
// the process.
void SendPacket(int fd, const std::string& packet) {
  // A peer that went away is no concern of the fake.
  (void)send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
}

}  // namespace

std::optional<std::vector<Step>> ParseScript(const std::string& text) {
  std::vector<Step> steps;
  std::istringstream words(text);
  std::string word;
  // An empty text yields no words and so an empty script, not an error. A trailing comma adds
  // nothing, but "reply,,close" holds an empty word and is refused.
  while (std::getline(words, word, ',')) {
    if (word == "reply") {
      steps.push_back({Action::kReply, "OK"});
    } else if (word.starts_with("reply:")) {
      steps.push_back({Action::kReply, word.substr(6)});
    } else if (word == "silent") {
      steps.push_back({Action::kSilent, ""});
    } else if (word == "close") {
      steps.push_back({Action::kClose, ""});
    } else if (word == "hold") {
      steps.push_back({Action::kReplyOnRelease, "OK"});
    } else {
      return std::nullopt;
    }
  }
  return steps;
}

FakeWatchdog::FakeWatchdog(std::string socket_path)
    : socket_path_(std::move(socket_path)) {}

FakeWatchdog::~FakeWatchdog() {
  // The byte is never read back, so the pipe stays readable and stops the thread whether it polls
  // in Handle() or in Serve(). Joining first means the descriptors and held_ below are no longer
  // in use by the thread.
  if (thread_.joinable()) {
    (void)write(wake_pipe_[1], "x", 1);
    thread_.join();
  }
  for (int fd : {listen_fd_, wake_pipe_[0], wake_pipe_[1]}) {
    if (fd >= 0) close(fd);
  }
  for (const auto& [fd, reply] : held_) close(fd);
  if (listen_fd_ >= 0) unlink(socket_path_.c_str());
}

bool FakeWatchdog::Start() {
  // Bound under a short scratch name beside the path and renamed into place
  // once listening, so the path never names a socket that refuses
  // connections (bound in place when even the scratch name is too long).
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // Using >= leaves room for the terminating NUL: a 108-byte sun_path takes at most 107
  // characters.
  if (socket_path_.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  static std::atomic<int> started{0};
  const size_t slash = socket_path_.rfind('/');
  // The scratch name stays in the same directory because rename() cannot cross file systems. The
  // process id and counter keep names apart: for /run/wd/socket, process 42 first uses
  // /run/wd/.watchdog.42.0.
  std::string scratch_path =
      (slash == std::string::npos ? std::string()
                                  : socket_path_.substr(0, slash + 1)) +
      ".watchdog." + std::to_string(getpid()) + "." +
      std::to_string(started++);
  if (scratch_path.size() >= sizeof(address.sun_path))
    scratch_path = socket_path_;
  memcpy(address.sun_path, scratch_path.data(), scratch_path.size());
  if (pipe2(wake_pipe_, O_CLOEXEC) != 0) return false;
  listen_fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return false;
  // A socket file left under this name would make bind() fail with EADDRINUSE.
  unlink(scratch_path.c_str());
  if (bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address),
           sizeof(address)) != 0 ||
      listen(listen_fd_, 8) != 0 ||
      (scratch_path != socket_path_ &&
       rename(scratch_path.c_str(), socket_path_.c_str()) != 0)) {
    unlink(scratch_path.c_str());
    return false;
  }
  thread_ = std::thread(&FakeWatchdog::Serve, this);
  return true;
}

void FakeWatchdog::SetScript(std::vector<Step> steps) {
  std::lock_guard<std::mutex> hold(lock_);
  // Replaces the steps not yet used rather than adding to them.
  script_.assign(steps.begin(), steps.end());
}

void FakeWatchdog::SetCommandObserver(
    std::function<void(const std::string&)> observer) {
  std::lock_guard<std::mutex> hold(lock_);
  observer_ = std::move(observer);
}

std::vector<std::string> FakeWatchdog::commands() const {
  std::lock_guard<std::mutex> hold(lock_);
  return commands_;
}

size_t FakeWatchdog::connections() const {
  std::lock_guard<std::mutex> hold(lock_);
  return connections_;
}

bool FakeWatchdog::WaitForCommands(size_t count,
                                   std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  // The condition is tested before waiting, so commands already recorded satisfy it at once. False
  // means the timeout passed first.
  return changed_.wait_for(hold, timeout,
                           [&] { return commands_.size() >= count; });
}

bool FakeWatchdog::WaitForConnections(size_t count,
                                      std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  // A held connection counts as finished too, since Handle() is done with it; one still waiting
  // for its packet does not.
  return changed_.wait_for(hold, timeout,
                           [&] { return finished_connections_ >= count; });
}

void FakeWatchdog::Release() {
  std::lock_guard<std::mutex> hold(lock_);
  // Covers only what is held now; connections held later wait for another call or the destructor.
  for (const auto& [fd, reply] : held_) {
    if (reply) SendPacket(fd, *reply);
    close(fd);
  }
  held_.clear();
}

Step FakeWatchdog::NextStep() {
  std::lock_guard<std::mutex> hold(lock_);
  if (script_.empty()) return Step();
  Step step = script_.front();
  script_.pop_front();
  return step;
}

void FakeWatchdog::Serve() {
  for (;;) {
    pollfd fds[] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before accepting, so stopping wins over a client that is already queued.
    if (fds[1].revents) return;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++connections_;
    }
    Handle(fd);
  }
}

// Blocks the serving thread until the client sends or leaves, or the fake is stopped; later
// clients wait in the listen queue meanwhile.
void FakeWatchdog::Handle(int fd) {
  pollfd fds[] = {{fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
  while (poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
  if (fds[1].revents) {
    close(fd);
    return;
  }
  char buffer[kMaxPacket];
  ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
  if (got <= 0) {
    // The client left without a command.
    close(fd);
    std::lock_guard<std::mutex> hold(lock_);
    ++finished_connections_;
    changed_.notify_all();
    return;
  }
  const std::string command(buffer, static_cast<size_t>(got));
  // Taken only after a packet has arrived, so a client that leaves early uses up no step.
  const Step step = NextStep();
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // The copy lets the observer run without lock_, so it may call commands() or SetScript()
    // without deadlock. The current command is not in commands() yet.
    observer = observer_;
  }
  if (observer) observer(command);

  // The command is recorded and its connection answered or held in one
  // step, so whoever sees the command also finds the connection held.
  std::lock_guard<std::mutex> hold(lock_);
  commands_.push_back(command);
  ++finished_connections_;
  switch (step.action) {
    case Action::kReply:
      SendPacket(fd, step.reply);
      close(fd);
      break;
    case Action::kClose:
      close(fd);
      break;
    case Action::kSilent:
      held_.emplace_back(fd, std::nullopt);
      break;
    case Action::kReplyOnRelease:
      held_.emplace_back(fd, step.reply);
      break;
  }
  changed_.notify_all();
}

}  // namespace testing_watchdog
