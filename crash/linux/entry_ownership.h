// EntryOwnership: which files each entry of the dump directory owns.
//
// Any crash writer of the device lists entries, so the files an entry
// names are outside input. An entry owns its own dump, log and
// attachments, but not the directory's bookkeeping files and not the files
// of another entry: an attachment naming the lock file, the metadata or
// another entry's dump would otherwise be sent to the tablet and deleted
// with the entry, taking the lock, the rate limit or the other crash
// report with it.
//
// Files are told apart on the disk (device and inode), however a path
// spells them and whether it reaches them directly or through links; a
// path to no file names nothing that could be sent or deleted. Entries
// that are equal line for line are one entry listed twice, as a rewrite
// cut short may leave them.

#ifndef CRASH_LINUX_ENTRY_OWNERSHIP_H_
#define CRASH_LINUX_ENTRY_OWNERSHIP_H_

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/files/file_path.h"
#include "crash/linux/dump_info.h"

namespace ondrel {

class EntryOwnership {
 public:
  // |entries| in their listed order. Looks up every file they name now;
  // OwnFiles looks up the entry's own files again, as they are then.
  EntryOwnership(const std::vector<DumpInfo>& entries,
                 const base::FilePath& lockfile_path,
                 const base::FilePath& metadata_path);
  EntryOwnership(const EntryOwnership&) = delete;
  EntryOwnership& operator=(const EntryOwnership&) = delete;
  ~EntryOwnership();

  // entries[index] with only what it owns: a dump or log that is a
  // bookkeeping file is cleared, and an attachment that is a bookkeeping
  // file or that another entry names (as its dump, log or attachment) is
  // left out. A WARNING names each file left out.
  DumpInfo OwnFiles(size_t index) const;

 private:
  // Why a file is not the entry's own; null when it is.
  const char* Foreign(const std::string& path, size_t group,
                      bool bookkeeping_only) const;
  // The file |path| is, and the file it leads to (the same unless it is a
  // link); none when there is no such file.
  static std::vector<std::string> KeysOf(const std::string& path);

  const std::vector<DumpInfo> entries_;
  // Entry index to its group: equal entries share one.
  std::vector<size_t> groups_;
  // Key to the group naming it, or kShared when several do.
  static constexpr size_t kShared = static_cast<size_t>(-1);
  std::unordered_map<std::string, size_t> owners_;
  std::unordered_set<std::string> lockfile_keys_;
  std::unordered_set<std::string> metadata_keys_;
};

}  // namespace ondrel

#endif  // CRASH_LINUX_ENTRY_OWNERSHIP_H_
