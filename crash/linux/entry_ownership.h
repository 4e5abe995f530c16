// EntryOwnership: which files each entry of the dump directory owns.
//
// Any crash writer of the device lists entries, so the files an entry
// names are outside input. One rule holds for every file an entry names,
// as its dump, its log or an attachment:
// - a file that one listed entry names is that entry's own;
// - a file that several name belongs to the first that names it as its
//   dump, and otherwise to none of them;
// - the directory's lock file and metadata are nobody's.
// An entry sends and deletes its own files, sends a file that is nobody's
// without deleting it (another entry may send it too), and leaves alone
// the files of other entries and the bookkeeping. An entry whose dump
// belongs to an earlier entry is a duplicate (a rewrite cut short repeats
// lines): it is dropped whole and claims nothing. Each file goes at most
// once per entry: as its dump, else as its log, else as its first
// attachment naming it.
//
// Files are told apart on the disk (device and inode), however a path
// spells them and whether it reaches them directly or through links. A
// path to no file names nothing that could be sent or deleted: it claims
// nothing and conflicts with nothing (an entry whose dump is gone is no
// duplicate; it is handled as a missing dump).
//
// A dropped duplicate deletes nothing, so the files that only duplicates
// name are left out of the sweep of unlisted files in the pass that drops
// them (NamedOnlyByDuplicates); no line lists them afterwards, and the
// next pass's sweep removes them.
//
// Work and log lines stay in proportion to the lock file, whatever it
// lists. Each path text of an entry is looked up on the disk at most
// twice (once when the pass starts, once by OwnFiles), however often the
// entry repeats it. Per entry, a WARNING names the dump or log left out
// and, for attachments, the first one left out for each reason, the
// others of that reason counted in one more line: at most ten lines,
// each showing at most PATH_MAX bytes of a path.

#ifndef CRASH_LINUX_ENTRY_OWNERSHIP_H_
#define CRASH_LINUX_ENTRY_OWNERSHIP_H_

#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "crash/linux/dump_info.h"

namespace ondrel {

// An entry with only the files it may send, and what it may delete.
struct EntryFiles {
  EntryFiles();
  EntryFiles(EntryFiles&&);
  EntryFiles& operator=(EntryFiles&&);
  ~EntryFiles();

  // Whether |path|, one of |entry|'s files, goes with the entry once it is
  // delivered or dropped.
  bool MayDelete(const std::string& path) const {
    return !shared.contains(path);
  }

  // The entry with every file it must not send cleared (dump, log) or
  // left out (attachments).
  DumpInfo entry{nullptr};
  // Its dump belongs to an earlier entry: it is dropped, sending and
  // deleting nothing.
  bool duplicate = false;
  // Paths of |entry| that other entries name too, none as its dump: sent,
  // never deleted.
  std::set<std::string> shared;
};

class EntryOwnership {
 public:
  // The identities of the file |path| names: the file itself first and,
  // for a link, the file it leads to; none when there is no such file.
  using FileKeys =
      base::RepeatingCallback<std::vector<std::string>(const std::string&)>;

  // |entries| in their listed order. Looks up every file they name now;
  // OwnFiles looks up the entry's own files again, as they are then.
  // |file_keys| replaces the look-up on the disk (for tests).
  EntryOwnership(const std::vector<DumpInfo>& entries,
                 const base::FilePath& lockfile_path,
                 const base::FilePath& metadata_path,
                 FileKeys file_keys = FileKeys());
  EntryOwnership(const EntryOwnership&) = delete;
  EntryOwnership& operator=(const EntryOwnership&) = delete;
  ~EntryOwnership();

  // entries[index] with only what it owns. A WARNING names each file left
  // out; none is written for a duplicate (its user says why it drops it).
  EntryFiles OwnFiles(size_t index) const;

  // Whether the file at |path| itself (a link is not followed) is one that
  // only dropped duplicates name: not a lingering file in this pass.
  bool NamedOnlyByDuplicates(const base::FilePath& path) const;

  // The identities of the file |path| names, on the disk.
  static std::vector<std::string> KeysOnDisk(const std::string& path);

 private:
  // Who has a file, by one of its identities.
  struct Claim {
    size_t first_namer = 0;
    bool several_namers = false;
    // The first entry naming it as its dump; kNobody when none does.
    size_t dump_of = kNobody;
  };
  static constexpr size_t kNobody = static_cast<size_t>(-1);

  const std::vector<DumpInfo> entries_;
  const FileKeys file_keys_;
  std::vector<bool> duplicates_;
  std::unordered_map<std::string, Claim> claims_;
  std::unordered_set<std::string> lockfile_keys_;
  std::unordered_set<std::string> metadata_keys_;
  // Files that duplicates name and no other entry does.
  std::unordered_set<std::string> duplicate_only_keys_;
};

}  // namespace ondrel

#endif  // CRASH_LINUX_ENTRY_OWNERSHIP_H_
