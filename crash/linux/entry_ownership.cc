#include "crash/linux/entry_ownership.h"

#include <sys/stat.h>

#include <map>

#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"

namespace ondrel {
namespace {

std::string FileKey(const struct stat& info) {
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Every path an entry names, dump and log first.
std::vector<const std::string*> NamedPaths(const DumpInfo& entry) {
  std::vector<const std::string*> paths = {&entry.dump(), &entry.logfile()};
  for (const std::string& attachment : entry.attachments())
    paths.push_back(&attachment);
  return paths;
}

}  // namespace

EntryOwnership::EntryOwnership(const std::vector<DumpInfo>& entries,
                               const base::FilePath& lockfile_path,
                               const base::FilePath& metadata_path)
    : entries_(entries) {
  for (std::string& key : KeysOf(lockfile_path.value()))
    lockfile_keys_.insert(std::move(key));
  for (std::string& key : KeysOf(metadata_path.value()))
    metadata_keys_.insert(std::move(key));

  std::map<std::string, size_t> group_of_line;
  for (const DumpInfo& entry : entries_) {
    std::string line;
    base::JSONWriter::Write(entry.ToValue(), &line);
    const size_t group =
        group_of_line.try_emplace(std::move(line), group_of_line.size())
            .first->second;
    groups_.push_back(group);
    for (const std::string* path : NamedPaths(entry)) {
      for (std::string& key : KeysOf(*path)) {
        auto [owner, added] = owners_.try_emplace(std::move(key), group);
        if (!added && owner->second != group) owner->second = kShared;
      }
    }
  }
}

EntryOwnership::~EntryOwnership() = default;

// static
std::vector<std::string> EntryOwnership::KeysOf(const std::string& path) {
  std::vector<std::string> keys;
  if (path.empty()) return keys;
  struct stat info = {};
  if (lstat(path.c_str(), &info) == 0) keys.push_back(FileKey(info));
  if (stat(path.c_str(), &info) == 0) keys.push_back(FileKey(info));
  return keys;
}

const char* EntryOwnership::Foreign(const std::string& path, size_t group,
                                    bool bookkeeping_only) const {
  for (const std::string& key : KeysOf(path)) {
    if (lockfile_keys_.contains(key)) return "it is the lock file";
    if (metadata_keys_.contains(key)) return "it is the metadata file";
    if (bookkeeping_only) continue;
    auto owner = owners_.find(key);
    if (owner != owners_.end() && owner->second != group)
      return "another crash report names it";
  }
  return nullptr;
}

DumpInfo EntryOwnership::OwnFiles(size_t index) const {
  const DumpInfo& entry = entries_[index];
  const size_t group = groups_[index];
  auto left_out = [&](const char* what, const std::string& path,
                      const char* why) {
    LOG(WARNING) << "Leaving out " << what << " " << base::EscapeForLog(path)
                 << " of crash report " << base::EscapeForLog(entry.dump())
                 << ": " << why << "; it is neither sent nor deleted";
  };

  // Its own dump and log are the entry's by definition, unless they are
  // the bookkeeping.
  auto unless_bookkeeping = [&](const char* what, const std::string& path) {
    const char* why = Foreign(path, group, /*bookkeeping_only=*/true);
    if (!why) return path;
    left_out(what, path, why);
    return std::string();
  };
  std::string dump = unless_bookkeeping("dump", entry.dump());
  std::string log = unless_bookkeeping("log", entry.logfile());
  std::vector<std::string> attachments;
  for (const std::string& attachment : entry.attachments()) {
    if (const char* why = Foreign(attachment, group, false)) {
      left_out("attachment", attachment, why);
    } else {
      attachments.push_back(attachment);
    }
  }
  return DumpInfo(std::move(dump), std::move(log), entry.dump_time(),
                  entry.params(), std::move(attachments));
}

}  // namespace ondrel
