/*
 * Maps keys to paths and values to file contents with plain system calls. Get and Set check the
 * key before they build a path from it, and List applies the same check to the names it finds.
 * Reset works from the result of List, which in turn reads each value through Get. A PropertyStore
 * holds nothing but its directory, so separate objects and processes share state through the file
 * system, without locks.
 */
#include "platform/properties/property_store.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace property_standin {
namespace {

// The dot is part of the prefix, so a key that is just "persist" does not count as persistent.
constexpr std::string_view kPersistPrefix = "persist.";

// "/" is left out on purpose of the key rules: a key containing it could name a file outside the
// store's directory.
bool IsKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' ||
         c == '@' || c == ':';
}

// mkdir -p; an existing directory is fine.
bool MakeDirectories(const std::string& dir) {
  // Makes each leading part in turn: "/a/b" gives "/a", then "/a/b". The search starts at 1 to
  // pass over the slash of an absolute path.
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    std::string part = dir.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      return false;
    }
    if (slash == std::string::npos) break;
  }
  // mkdir also reports EEXIST for an ordinary file of that name, so the result still has to be
  // confirmed as a directory.
  struct stat info;
  return stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than it was given; the next round sends the rest.
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

bool IsValidKey(std::string_view key) {
  if (key.empty() || key.size() > kMaxKeyLength) return false;
  if (key.front() == '.' || key.back() == '.') return false;
  if (key.find("..") != std::string_view::npos) return false;
  for (char c : key) {
    if (!IsKeyChar(c)) return false;
  }
  return true;
}

bool IsValidValue(std::string_view value) {
  return value.size() <= kMaxValueLength &&
         value.find('\0') == std::string_view::npos;
}

PropertyStore::PropertyStore(std::string dir) : dir_(std::move(dir)) {}

PropertyStore PropertyStore::FromEnvironment() {
  const char* dir = getenv(kStoreDirVariable);
  return PropertyStore(dir && *dir ? dir : kDefaultStoreDir);
}

std::string PropertyStore::PathOf(std::string_view key) const {
  return dir_ + "/" + std::string(key);
}

Status PropertyStore::Get(std::string_view key, std::string* value) const {
  value->clear();
  if (!IsValidKey(key)) return Status::kInvalid;
  int fd = open(PathOf(key).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status::kNotSet : Status::kIoError;
  // One byte more than a value may have, to notice a file that is too long.
  char buffer[kMaxValueLength + 1];
  size_t length = 0;
  bool ok = true;
  // read may return less than asked, so this goes on until end of file, an error or a full buffer.
  // A file of 92 bytes or more ends with length 92, which IsValidValue refuses.
  while (length < sizeof(buffer)) {
    ssize_t got = read(fd, buffer + length, sizeof(buffer) - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    length += static_cast<size_t>(got);
  }
  close(fd);
  std::string_view text(buffer, length);
  // Bad content in the store is reported as kIoError; kInvalid is kept for a bad key from the
  // caller.
  if (!ok || !IsValidValue(text)) return Status::kIoError;
  value->assign(text);
  return Status::kOk;
}

Status PropertyStore::Set(std::string_view key, std::string_view value) {
  if (!IsValidKey(key) || !IsValidValue(value)) return Status::kInvalid;
  if (!MakeDirectories(dir_)) return Status::kIoError;
  // Temporary names start with "." and so are never keys.
  std::string temp = dir_ + "/.tmp." + std::string(key) + ".XXXXXX";
  // Replaces the X's in |temp| with a unique suffix, so two writers of one key get separate files,
  // and the rename and unlink below use the final name.
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Status::kIoError;
  // mkostemp creates the file with mode 0600, which would keep processes of other users from
  // reading the property.
  bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, value);
  // close stands first so that it runs even when a step before it has failed.
  ok = close(fd) == 0 && ok;
  if (ok && rename(temp.c_str(), PathOf(key).c_str()) == 0) {
    return Status::kOk;
  }
  unlink(temp.c_str());
  return Status::kIoError;
}

std::optional<std::map<std::string, std::string>> PropertyStore::List() const {
  std::map<std::string, std::string> properties;
  DIR* dir = opendir(dir_.c_str());
  if (!dir) {
    // A store that has not been written to yet is empty, not an error.
    if (errno == ENOENT) return properties;
    return std::nullopt;
  }
  while (const dirent* entry = readdir(dir)) {
    std::string value;
    // A property removed since readdir saw it is simply left out.
    if (IsValidKey(entry->d_name) &&
        Get(entry->d_name, &value) == Status::kOk) {
      properties.emplace(entry->d_name, std::move(value));
    }
  }
  closedir(dir);
  return properties;
}

Status PropertyStore::Reset() {
  std::optional<std::map<std::string, std::string>> properties = List();
  if (!properties) return Status::kIoError;
  Status status = Status::kOk;
  for (const auto& [key, value] : *properties) {
    if (key.starts_with(kPersistPrefix)) continue;
    // ENOENT means the property is already gone, which is the wanted result. After another error
    // the loop still tries the remaining keys.
    if (unlink(PathOf(key).c_str()) != 0 && errno != ENOENT) {
      status = Status::kIoError;
    }
  }
  return status;
}

}  // namespace property_standin
