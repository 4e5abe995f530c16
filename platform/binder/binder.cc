#include "platform/binder/binder.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>

#include "platform/binder/binder_wire.h"

namespace kestrix {
namespace {

// Registry names are file names, byte strings: each byte is one unit of
// the same value, both ways.
std::string ToNarrow(const String16& text) {
  std::string narrow;
  for (char16_t unit : text) {
    if (unit > 0xff) return {};  // No file name has it.
    narrow.push_back(static_cast<char>(unit));
  }
  return narrow;
}

String16 ToWide(const std::string& text) {
  String16 wide;
  for (char byte : text) wide.push_back(static_cast<unsigned char>(byte));
  return wide;
}

// Connects to the service socket at |path|, or -1 with errno set. Without
// a deadline it never waits: a service whose queue of connections is full
// fails at once with EAGAIN. With one, it waits for room until then.
int Connect(const std::string& path, wire::Deadline deadline) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(address.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX,
                  SOCK_STREAM | SOCK_CLOEXEC | (deadline ? 0 : SOCK_NONBLOCK),
                  0);
  if (fd < 0) return -1;
  if (deadline) {
    // A blocking connect waits for room no longer than the send time-out.
    int64_t left = std::max<int64_t>(
        1, std::chrono::ceil<std::chrono::microseconds>(*deadline -
                                                        wire::Clock::now())
               .count());
    timeval limit = {static_cast<time_t>(left / 1000000),
                     static_cast<suseconds_t>(left % 1000000)};
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit)) != 0) {
      close(fd);
      return -1;
    }
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) !=
      0) {
    int error = errno == EAGAIN && deadline ? ETIMEDOUT : errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

class RemoteBinder : public IBinder {
 public:
  explicit RemoteBinder(std::string path) : path_(std::move(path)) {}

  // A service that does not answer within the time limit ends the call
  // with TIMED_OUT; one that has gone or hangs up, with DEAD_OBJECT.
  status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                    uint32_t flags) override {
    const wire::Deadline deadline =
        wire::Clock::now() + wire::TransactionTimeLimit();
    int fd = Connect(path_, deadline);
    uint32_t status = 0;
    uint32_t unused = 0;
    std::vector<uint8_t> answer;
    bool ok = fd >= 0 &&
              wire::WriteMessage(fd, code, flags, data.data(), deadline) &&
              wire::ReadMessage(fd, &status, &unused, &answer, deadline);
    int error = errno;
    if (fd >= 0) close(fd);
    if (!ok) return error == ETIMEDOUT ? TIMED_OUT : DEAD_OBJECT;
    if (reply) reply->setData(std::move(answer));
    return static_cast<status_t>(status);
  }

 private:
  const std::string path_;
};

class DirectoryServiceManager : public IServiceManager {
 public:
  explicit DirectoryServiceManager(std::string dir) : dir_(std::move(dir)) {}

  std::vector<String16> listServices() override {
    std::vector<std::string> names;
    if (DIR* dir = opendir(dir_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        struct stat info;
        if (wire::IsValidServiceName(name) &&
            lstat((dir_ + "/" + name).c_str(), &info) == 0 &&
            S_ISSOCK(info.st_mode)) {
          names.push_back(name);
        }
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<String16> result;
    for (const std::string& name : names) result.push_back(ToWide(name));
    return result;
  }

  std::shared_ptr<IBinder> checkService(const String16& name) override {
    std::string narrow = ToNarrow(name);
    if (!wire::IsValidServiceName(narrow)) return nullptr;
    std::string path = dir_ + "/" + narrow;
    // Only a live service counts: one that listens, even with a full queue.
    int fd = Connect(path, std::nullopt);
    if (fd < 0 && errno != EAGAIN) return nullptr;
    if (fd >= 0) close(fd);
    return std::make_shared<RemoteBinder>(path);
  }

 private:
  const std::string dir_;
};

}  // namespace

std::shared_ptr<IServiceManager> defaultServiceManager() {
  std::string dir = wire::RegistryDirectory();
  struct stat info;
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
  return std::make_shared<DirectoryServiceManager>(dir);
}

std::ostream& aout = std::cout;
std::ostream& aerr = std::cerr;

}  // namespace kestrix
