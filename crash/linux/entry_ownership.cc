#include "crash/linux/entry_ownership.h"

#include <sys/stat.h>

#include <utility>

#include "base/functional/bind.h"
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

EntryFiles::EntryFiles() = default;
EntryFiles::EntryFiles(EntryFiles&&) = default;
EntryFiles& EntryFiles::operator=(EntryFiles&&) = default;
EntryFiles::~EntryFiles() = default;

EntryOwnership::EntryOwnership(const std::vector<DumpInfo>& entries,
                               const base::FilePath& lockfile_path,
                               const base::FilePath& metadata_path,
                               FileKeys file_keys)
    : entries_(entries),
      file_keys_(file_keys ? std::move(file_keys)
                           : base::BindRepeating(&EntryOwnership::KeysOnDisk)),
      duplicates_(entries_.size(), false) {
  for (std::string& key : file_keys_.Run(lockfile_path.value()))
    lockfile_keys_.insert(std::move(key));
  for (std::string& key : file_keys_.Run(metadata_path.value()))
    metadata_keys_.insert(std::move(key));

  for (size_t index = 0; index < entries_.size(); ++index) {
    const DumpInfo& entry = entries_[index];
    const std::vector<std::string> dump_keys = file_keys_.Run(entry.dump());
    for (const std::string& key : dump_keys) {
      auto claim = claims_.find(key);
      if (claim != claims_.end() && claim->second.dump_of != kNobody)
        duplicates_[index] = true;
    }
    // A duplicate claims nothing: its files stay with the first entry.
    if (duplicates_[index]) continue;
    for (const std::string& key : dump_keys) {
      auto [claim, added] = claims_.try_emplace(key);
      if (added) claim->second.first_namer = index;
      if (claim->second.dump_of == kNobody) claim->second.dump_of = index;
    }
    for (const std::string* path : NamedPaths(entry)) {
      for (const std::string& key : file_keys_.Run(*path)) {
        auto [claim, added] = claims_.try_emplace(key);
        if (added) {
          claim->second.first_namer = index;
        } else if (claim->second.first_namer != index) {
          claim->second.several_namers = true;
        }
      }
    }
  }
}

EntryOwnership::~EntryOwnership() = default;

// static
std::vector<std::string> EntryOwnership::KeysOnDisk(const std::string& path) {
  std::vector<std::string> keys;
  if (path.empty()) return keys;
  struct stat info = {};
  if (lstat(path.c_str(), &info) == 0) keys.push_back(FileKey(info));
  if (stat(path.c_str(), &info) == 0) keys.push_back(FileKey(info));
  return keys;
}

EntryFiles EntryOwnership::OwnFiles(size_t index) const {
  const DumpInfo& entry = entries_[index];
  EntryFiles files;
  if (duplicates_[index]) {
    files.entry = entry;
    files.duplicate = true;
    return files;
  }

  enum class Use { kOwn, kShared, kLeftOut };
  // The identities of the files the entry takes so far.
  std::unordered_set<std::string> taken;
  auto use_of = [&](const char* what, const std::string& path) {
    const std::vector<std::string> keys = file_keys_.Run(path);
    const char* why = nullptr;
    Use use = Use::kOwn;
    for (const std::string& key : keys) {
      if (lockfile_keys_.contains(key)) {
        why = "it is the lock file; it is neither sent nor deleted";
      } else if (metadata_keys_.contains(key)) {
        why = "it is the metadata file; it is neither sent nor deleted";
      } else if (taken.contains(key)) {
        why = "the crash report names it already; it is sent once";
      } else if (auto claim = claims_.find(key); claim != claims_.end()) {
        const Claim& c = claim->second;
        const size_t owner = !c.several_namers ? c.first_namer : c.dump_of;
        if (owner == kNobody) {
          use = Use::kShared;
        } else if (owner != index) {
          why = "another crash report names it; it is neither sent nor "
                "deleted";
        }
      }
      if (why) break;
    }
    if (why) {
      LOG(WARNING) << "Leaving out " << what << " " << base::EscapeForLog(path)
                   << " of crash report " << base::EscapeForLog(entry.dump())
                   << ": " << why;
      return Use::kLeftOut;
    }
    taken.insert(keys.begin(), keys.end());
    if (use == Use::kShared) files.shared.insert(path);
    return use;
  };

  std::string dump = entry.dump();
  if (use_of("dump", dump) == Use::kLeftOut) dump.clear();
  std::string log = entry.logfile();
  if (use_of("log", log) == Use::kLeftOut) log.clear();
  std::vector<std::string> attachments;
  for (const std::string& attachment : entry.attachments()) {
    if (use_of("attachment", attachment) != Use::kLeftOut)
      attachments.push_back(attachment);
  }
  files.entry = DumpInfo(std::move(dump), std::move(log), entry.dump_time(),
                         entry.params(), std::move(attachments));
  return files;
}

}  // namespace ondrel
