#include "platform/binder/binder.h"

#include <dirent.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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

int Connect(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return -1;
  memcpy(address.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address),
                         sizeof(address)) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

class RemoteBinder : public IBinder {
 public:
  explicit RemoteBinder(std::string path) : path_(std::move(path)) {}

  status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                    uint32_t flags) override {
    int fd = Connect(path_);
    if (fd < 0) return DEAD_OBJECT;
    uint32_t status = 0;
    uint32_t unused = 0;
    std::vector<uint8_t> answer;
    bool ok = wire::WriteMessage(fd, code, flags, data.data()) &&
              wire::ReadMessage(fd, &status, &unused, &answer);
    close(fd);
    if (!ok) return DEAD_OBJECT;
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
    int fd = Connect(path);  // Only a live service counts.
    if (fd < 0) return nullptr;
    close(fd);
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
