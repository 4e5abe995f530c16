// The dump directory's bookkeeping files are written by other processes:
// their texts must never end the daemon, and what is kept must write back
// and read again unchanged, whichever way the file is rewritten. Whatever
// files the entries name, each sends and deletes only files it owns.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/strings/string_split.h"
#include "base/time/time.h"
#include "crash/linux/dump_info.h"
#include "crash/linux/entry_ownership.h"
#include "crash/linux/lockfile_format.h"
#include "crash/linux/lockfile_rewrite.h"

namespace {

// Files as paths name them, without a disk: a path names the file of its
// last component, so "a/x" and "b/x" are one file spelt two ways; a path
// with "~" in it is a link to that file, a file of its own (and first, as
// the link is on the disk). No file is at an empty path or one ending in
// "/".
std::vector<std::string> FakeKeys(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return {};
  if (path.find('~') != std::string::npos) return {"link:" + path, name};
  return {name};
}

// FakeKeys, counting the look-ups of non-empty paths (an empty one costs
// no look-up on the disk either).
size_t g_look_ups = 0;
std::vector<std::string> CountedFakeKeys(const std::string& path) {
  if (!path.empty()) ++g_look_ups;
  return FakeKeys(path);
}

// Every path |entry| names, dump and log first.
std::vector<std::string> PathsOf(const ondrel::DumpInfo& entry) {
  std::vector<std::string> paths = {entry.dump(), entry.logfile()};
  paths.insert(paths.end(), entry.attachments().begin(),
               entry.attachments().end());
  return paths;
}

// The different non-empty path texts |entry| names.
size_t DistinctPaths(const ondrel::DumpInfo& entry) {
  std::set<std::string> paths;
  for (const std::string& path : PathsOf(entry)) {
    if (!path.empty()) paths.insert(path);
  }
  return paths.size();
}

std::set<std::string> KeysOf(const std::vector<std::string>& paths) {
  std::set<std::string> keys;
  for (const std::string& path : paths) {
    for (std::string& key : FakeKeys(path)) keys.insert(std::move(key));
  }
  return keys;
}

// Whatever files the entries name, each sends a file at most once and only
// from its own list, no two delete the same file, a file that is some
// entry's dump goes with that entry only, and the bookkeeping with none.
// The sweep at the end of the pass keeps exactly the files only dropped
// duplicates name. Each entry looks up each of its path texts at most
// twice, however often it names it.
void CheckOwnership(const std::vector<ondrel::DumpInfo>& entries) {
  size_t distinct = 0;
  for (const ondrel::DumpInfo& entry : entries) distinct += DistinctPaths(entry);
  g_look_ups = 0;
  const ondrel::EntryOwnership ownership(
      entries, base::FilePath("/d/lockfile"), base::FilePath("/d/metadata"),
      base::BindRepeating(&CountedFakeKeys));
  // The two bookkeeping files, then each entry's paths.
  CHECK(g_look_ups <= 2 + distinct);
  const std::set<std::string> bookkeeping = KeysOf({"lockfile", "metadata"});
  // File to the entries sending it, and to the one that may delete it.
  std::map<std::string, std::set<size_t>> senders;
  std::map<std::string, size_t> deleters;
  std::map<std::string, size_t> dumps;
  // Keys of what entries that are no duplicates name, and the paths
  // duplicates name.
  std::set<std::string> named_by_entries;
  std::vector<std::string> named_by_duplicates;
  for (size_t i = 0; i < entries.size(); ++i) {
    g_look_ups = 0;
    const ondrel::EntryFiles own = ownership.OwnFiles(i);
    CHECK(g_look_ups <= DistinctPaths(entries[i]));
    const std::vector<std::string> listed_paths = PathsOf(entries[i]);
    if (own.duplicate) {
      named_by_duplicates.insert(named_by_duplicates.end(),
                                 listed_paths.begin(), listed_paths.end());
    } else {
      named_by_entries.merge(KeysOf(listed_paths));
    }
    CHECK(own.entry.valid());
    const ondrel::DumpInfo& listed = entries[i];
    const ondrel::DumpInfo& kept = own.entry;
    if (own.duplicate) {
      // An earlier entry has its dump.
      bool earlier = false;
      for (const std::string& key : FakeKeys(listed.dump()))
        earlier |= dumps.contains(key);
      CHECK(earlier);
      continue;
    }
    CHECK(kept.dump().empty() || kept.dump() == listed.dump());
    CHECK(kept.logfile().empty() || kept.logfile() == listed.logfile());
    // The attachments it keeps, in their order.
    size_t next = 0;
    for (const std::string& attachment : kept.attachments()) {
      while (next < listed.attachments().size() &&
             listed.attachments()[next] != attachment) {
        ++next;
      }
      CHECK(next < listed.attachments().size());
      ++next;
    }
    CHECK(kept.dump().empty() || own.MayDelete(kept.dump()));
    for (const std::string& key : FakeKeys(kept.dump())) dumps.emplace(key, i);

    std::vector<std::string> paths = {kept.dump(), kept.logfile()};
    paths.insert(paths.end(), kept.attachments().begin(),
                 kept.attachments().end());
    std::set<std::string> mine;
    for (const std::string& path : paths) {
      for (const std::string& key : FakeKeys(path)) {
        CHECK(!bookkeeping.contains(key));
        // Each file once per entry.
        CHECK(mine.insert(key).second);
        senders[key].insert(i);
        if (own.MayDelete(path)) CHECK(deleters.emplace(key, i).second);
      }
    }
    for (const std::string& path : own.shared)
      CHECK(std::count(paths.begin(), paths.end(), path) == 1);
  }
  for (const auto& [key, i] : deleters) CHECK(senders[key] == std::set{i});
  for (const auto& [key, i] : dumps) CHECK(senders[key] == std::set{i});

  // A file is kept from the sweep by what it is itself (a link by its own
  // key, the first).
  for (const std::string& path : named_by_duplicates) {
    const std::vector<std::string> keys = FakeKeys(path);
    const bool only_duplicates = !keys.empty() &&
                                 !bookkeeping.contains(keys.front()) &&
                                 !named_by_entries.contains(keys.front());
    CHECK(ownership.NamedOnlyByDuplicates(base::FilePath(path)) ==
          only_duplicates);
  }
  for (const ondrel::DumpInfo& entry : entries) {
    for (const std::string& path : PathsOf(entry)) {
      const std::vector<std::string> keys = FakeKeys(path);
      if (!keys.empty() && named_by_entries.contains(keys.front()))
        CHECK(!ownership.NamedOnlyByDuplicates(base::FilePath(path)));
    }
  }
}

// The entries |text| lists, one key each, in order.
std::vector<std::string> EntryKeys(std::string_view text) {
  std::vector<std::string> keys;
  for (std::string_view line : base::SplitStringPiece(
           text, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    if (std::optional<std::string> key = ondrel::LockfileEntryKey(line))
      keys.push_back(std::move(*key));
  }
  return keys;
}

// Another writer's |text| rewritten as a pass leaves it (the first entry
// delivered, the rest written back as records, a report added), through a
// copy or, when |no_room|, in place: the file reads as the new list and
// never grows past its bound; a rewrite that does not fit leaves the file
// as it was.
void CheckRewrite(std::string_view text, const base::Value::List& entries,
                  bool no_room) {
  // In memory where there is such a directory (every rewrite syncs), and
  // gone when the run ends.
  struct ScratchFile {
    ScratchFile() {
      CHECK(base::CreateTemporaryFileInDir(base::FilePath("/dev/shm"), &path) ||
            base::CreateTemporaryFile(&path));
    }
    ~ScratchFile() { base::DeleteFile(path); }
    base::FilePath path;
  };
  static const ScratchFile scratch;
  const base::FilePath& path = scratch.path;
  base::Value::List kept;
  for (size_t i = 1; i < entries.size(); ++i)
    kept.Append(ondrel::DumpInfo(&entries[i]).ToValue());
  kept.Append(ondrel::DumpInfo("/d/report.txt.gz", "",
                               base::Time::FromTimeT(1700000000),
                               ondrel::MinidumpParams())
                  .ToValue());
  std::string new_text;
  CHECK(ondrel::SerializeLockfile(kept, &new_text));
  const size_t max_size = no_room ? text.size() + new_text.size() - 1
                                  : ondrel::kMaxLockfileSize;

  CHECK(base::WriteFile(path, text));
  const bool written =
      ondrel::RewriteLockfile(path, new_text, std::nullopt, max_size);
  std::string after;
  CHECK(base::ReadFileToString(path, &after));
  CHECK(after.size() <= max_size || after == text);
  if (written) {
    CHECK(EntryKeys(after) == EntryKeys(new_text));
  } else {
    CHECK(after == text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetMinLogLevel(logging::LOGGING_FATAL);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  ondrel::ParsedLockfile parsed = ondrel::ParseLockfile(text);
  std::string written;
  CHECK(ondrel::SerializeLockfile(parsed.entries, &written));
  ondrel::ParsedLockfile again = ondrel::ParseLockfile(written);
  CHECK(again.malformed_lines.empty());
  CHECK(again.entries == parsed.entries);
  for (const base::Value& entry : parsed.entries) {
    const ondrel::DumpInfo info(&entry);
    CHECK(info.valid());
    // A record rebuilt from an entry is itself a valid entry, and lists
    // the same entry as the line it came from.
    const base::Value rebuilt(info.ToValue());
    CHECK(ondrel::DumpInfo(&rebuilt).valid());
    std::string line;
    std::string rebuilt_line;
    CHECK(base::JSONWriter::Write(entry, &line));
    CHECK(base::JSONWriter::Write(rebuilt, &rebuilt_line));
    CHECK(ondrel::LockfileEntryKey(line).has_value());
    CHECK(ondrel::LockfileEntryKey(line) ==
          ondrel::LockfileEntryKey(rebuilt_line));
  }
  CheckRewrite(text, parsed.entries, size > 0 && data[0] % 2 == 0);

  std::vector<ondrel::DumpInfo> entries;
  for (const base::Value& entry : parsed.entries) entries.emplace_back(&entry);
  CheckOwnership(entries);

  ondrel::ParseMetadata(text);
  return 0;
}
