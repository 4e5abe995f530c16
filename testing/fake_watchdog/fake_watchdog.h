// A stand-in for the device's watchdog daemon: listens on a local
// SOCK_SEQPACKET socket, records each command packet exactly as it came,
// and answers each connection as its script says. Used by tests (in
// process) and by end-to-end runs (the fake_watchdog program).

#ifndef TESTING_FAKE_WATCHDOG_FAKE_WATCHDOG_H_
#define TESTING_FAKE_WATCHDOG_FAKE_WATCHDOG_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_watchdog {

enum class Action {
  kReply,           // Sends the step's reply packet, then closes.
  kSilent,          // Keeps the connection open, never answers.
  kClose,           // Closes without a reply.
  kReplyOnRelease,  // Holds the connection until Release(), then replies.
};

struct Step {
  Action action = Action::kReply;
  std::string reply = "OK";
};

// Parses a script such as "reply,silent,close,reply:DONE,hold" (hold is
// kReplyOnRelease); nullopt for an unknown word.
std::optional<std::vector<Step>> ParseScript(const std::string& text);

class FakeWatchdog {
 public:
  explicit FakeWatchdog(std::string socket_path);
  FakeWatchdog(const FakeWatchdog&) = delete;
  FakeWatchdog& operator=(const FakeWatchdog&) = delete;
  // Stops listening, closes every connection and removes the socket.
  ~FakeWatchdog();

  // Binds and starts serving on its own thread. False (with errno) when the
  // socket cannot be set up.
  bool Start();

  // Steps for the coming connections, in order; once they are used up every
  // connection gets a reply of "OK".
  void SetScript(std::vector<Step> steps);
  // Called with each command as it arrives (on the serving thread).
  void SetCommandObserver(std::function<void(const std::string&)> observer);

  // Every command packet received so far, bytes as sent (NUL included).
  std::vector<std::string> commands() const;
  // Connections accepted so far, with or without a command.
  size_t connections() const;
  // Waits until that many commands (or connections that ended) are in.
  bool WaitForCommands(size_t count, std::chrono::milliseconds timeout);
  bool WaitForConnections(size_t count, std::chrono::milliseconds timeout);

  // Answers the held connections (kReplyOnRelease) and closes the silent
  // ones.
  void Release();

  const std::string& socket_path() const { return socket_path_; }

 private:
  void Serve();
  void Handle(int fd);
  Step NextStep();

  const std::string socket_path_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::thread thread_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Step> script_;
  std::function<void(const std::string&)> observer_;
  std::vector<std::string> commands_;
  size_t connections_ = 0;
  size_t finished_connections_ = 0;
  // Held connections with the reply they wait to send (nullopt: none).
  std::vector<std::pair<int, std::optional<std::string>>> held_;
};

}  // namespace testing_watchdog

#endif  // TESTING_FAKE_WATCHDOG_FAKE_WATCHDOG_H_
