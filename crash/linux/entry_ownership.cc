#include "crash/linux/entry_ownership.h"

#include <limits.h>
#include <sys/stat.h>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"

namespace ondrel {
namespace {

std::string FileKey(const struct stat& info) {
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Calls |visit| once for each path |entry| names (dump, log, attachments,
// in that order), skipping empty paths and texts it named before: a text
// repeated in one entry costs a hash look-up, never a look at the disk.
template <typename Visit>
void ForEachDistinctPath(const DumpInfo& entry, Visit visit) {
  absl::flat_hash_set<std::string_view> seen;
  seen.reserve(entry.attachments().size() + 2);
  auto once = [&](const std::string& path) {
    if (!path.empty() && seen.insert(path).second) visit(path);
  };
  once(entry.dump());
  once(entry.logfile());
  for (const std::string& attachment : entry.attachments()) once(attachment);
}

// What an entry names a file as.
enum class Part { kDump, kLog, kAttachment };
constexpr std::array<const char*, 3> kPartNames = {"dump", "log",
                                                   "attachment"};

// Why a file an entry names is left out of it.
enum class Refusal { kLockfile, kMetadata, kSentOnce, kOthers };
constexpr size_t kRefusals = 4;
constexpr std::array<const char*, kRefusals> kRefusalTexts = {
    "it is the lock file; it is neither sent nor deleted",
    "it is the metadata file; it is neither sent nor deleted",
    "the crash report names it already; it is sent once",
    "another crash report names it; it is neither sent nor deleted",
};

// A longer path names no file, so a log line shows all of a real one.
constexpr size_t kLoggedPathBytes = PATH_MAX;

std::string LoggedPath(const std::string& path) {
  return base::EscapeForLog(path, kLoggedPathBytes);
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
    auto keys_of = [&](const std::string& path) {
      return &path == &entry.dump() ? dump_keys : file_keys_.Run(path);
    };
    for (const std::string& key : dump_keys) {
      auto claim = claims_.find(key);
      if (claim != claims_.end() && claim->second.dump_of != kNobody)
        duplicates_[index] = true;
    }
    if (duplicates_[index]) {
      // A duplicate claims nothing: its files stay with the first entry.
      // What it alone names is kept from the sweep of this pass.
      ForEachDistinctPath(entry, [&](const std::string& path) {
        for (std::string& key : keys_of(path))
          duplicate_only_keys_.insert(std::move(key));
      });
      continue;
    }
    for (const std::string& key : dump_keys) {
      auto [claim, added] = claims_.try_emplace(key);
      if (added) claim->second.first_namer = index;
      if (claim->second.dump_of == kNobody) claim->second.dump_of = index;
    }
    ForEachDistinctPath(entry, [&](const std::string& path) {
      for (const std::string& key : keys_of(path)) {
        auto [claim, added] = claims_.try_emplace(key);
        if (added) {
          claim->second.first_namer = index;
        } else if (claim->second.first_namer != index) {
          claim->second.several_namers = true;
        }
      }
    });
  }
  // Files a listed entry names are that entry's business, and the
  // bookkeeping is nobody's.
  std::erase_if(duplicate_only_keys_, [&](const std::string& key) {
    return claims_.contains(key) || lockfile_keys_.contains(key) ||
           metadata_keys_.contains(key);
  });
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

bool EntryOwnership::NamedOnlyByDuplicates(const base::FilePath& path) const {
  if (duplicate_only_keys_.empty()) return false;
  const std::vector<std::string> keys = file_keys_.Run(path.value());
  return !keys.empty() && duplicate_only_keys_.contains(keys.front());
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
  // What became of each path text already met: left out, and why, or
  // taken (no refusal).
  absl::flat_hash_map<std::string_view, std::optional<Refusal>> verdicts;
  verdicts.reserve(entry.attachments().size() + 2);
  // Attachments left out beyond the first of each kind, counted only.
  std::array<size_t, kRefusals> more = {};
  std::array<bool, kRefusals> named = {};

  auto refuse = [&](Part part, const std::string& path, Refusal why) {
    const size_t kind = static_cast<size_t>(why);
    if (part == Part::kAttachment) {
      if (named[kind]) {
        ++more[kind];
        return;
      }
      named[kind] = true;
    }
    LOG(WARNING) << "Leaving out " << kPartNames[static_cast<size_t>(part)]
                 << " " << LoggedPath(path)
                 << " of crash report " << LoggedPath(entry.dump()) << ": "
                 << kRefusalTexts[kind];
  };
  auto use_of = [&](Part part, const std::string& path) {
    if (auto verdict = verdicts.find(path); verdict != verdicts.end()) {
      refuse(part, path, verdict->second.value_or(Refusal::kSentOnce));
      return Use::kLeftOut;
    }
    const std::vector<std::string> keys = file_keys_.Run(path);
    std::optional<Refusal> why;
    Use use = Use::kOwn;
    for (const std::string& key : keys) {
      if (lockfile_keys_.contains(key)) {
        why = Refusal::kLockfile;
      } else if (metadata_keys_.contains(key)) {
        why = Refusal::kMetadata;
      } else if (taken.contains(key)) {
        why = Refusal::kSentOnce;
      } else if (auto claim = claims_.find(key); claim != claims_.end()) {
        const Claim& c = claim->second;
        const size_t owner = !c.several_namers ? c.first_namer : c.dump_of;
        if (owner == kNobody) {
          use = Use::kShared;
        } else if (owner != index) {
          why = Refusal::kOthers;
        }
      }
      if (why) break;
    }
    // An empty path names nothing, however often.
    if (!path.empty()) verdicts.emplace(path, why);
    if (why) {
      refuse(part, path, *why);
      return Use::kLeftOut;
    }
    taken.insert(keys.begin(), keys.end());
    if (use == Use::kShared) files.shared.insert(path);
    return use;
  };

  // The verdicts look at the entry's own texts, which outlive them.
  std::string dump =
      use_of(Part::kDump, entry.dump()) == Use::kLeftOut ? "" : entry.dump();
  std::string log =
      use_of(Part::kLog, entry.logfile()) == Use::kLeftOut ? "" : entry.logfile();
  std::vector<std::string> attachments;
  for (const std::string& attachment : entry.attachments()) {
    if (use_of(Part::kAttachment, attachment) != Use::kLeftOut)
      attachments.push_back(attachment);
  }
  for (size_t kind = 0; kind < kRefusals; ++kind) {
    if (more[kind] == 0) continue;
    LOG(WARNING) << "Leaving out " << more[kind]
                 << " more attachments of crash report "
                 << LoggedPath(entry.dump())
                 << " for the same reason: " << kRefusalTexts[kind];
  }
  files.entry = DumpInfo(std::move(dump), std::move(log), entry.dump_time(),
                         entry.params(), std::move(attachments));
  return files;
}

}  // namespace ondrel
