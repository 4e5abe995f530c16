// Writes every entry of an archive below a target directory.
//
// Every directory below the target is entered without following links
// (one that already exists included), files are created afresh and never
// through a link, and the hook sees each entry while it is still open, so
// that owner and mode can be set on the very file that was written.

#ifndef TOOLS_INSTALLER_ZIP_EXTRACT_H_
#define TOOLS_INSTALLER_ZIP_EXTRACT_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "absl/functional/function_ref.h"
#include "tools/installer/zip_archive.h"

namespace installer {

struct ExtractedEntry {
  enum class Kind { kDirectory, kSymlink, kRegularFile };
  Kind kind;
  const std::string& path;  // Target directory joined with the entry name.
  // The directory holding a file or link, and its name there; -1 and empty
  // for a directory entry.
  int parent_fd;
  std::string_view leaf;
  // The written file, -1 for anything else.
  int file_fd;
};

using ExtractHook = absl::FunctionRef<void(const ExtractedEntry& entry)>;

// Creates the directories of `relative` below `root_fd` that are missing,
// with `mode`; with `strip_last` its last component is left out. Existing
// components must be real directories: a link is not followed. Returns an
// open descriptor of the last directory, or -1 with errno set.
int OpenDirectoryHierarchyAt(int root_fd, std::string_view relative,
                             mode_t mode, bool strip_last);

// Whether `target_dir` can be extracted to (it must be absolute); prints
// the reason when not.
bool IsValidExtractTarget(const char* target_dir);

// Whether every entry extracts to a path of its own: names that differ
// only by "." components or by repeated or trailing slashes ("a", "./a",
// "a//" and "a/") name one path. Prints the first path named twice.
bool HasDistinctPaths(const ZipArchive* archive);

// `target_dir` must be absolute and the entries' paths distinct, or
// nothing is written. Stops at the first entry that fails; whatever was
// created stays.
bool mzExtractRecursive(const ZipArchive* archive, const char* target_dir,
                        ExtractHook hook);

}  // namespace installer

#endif  // TOOLS_INSTALLER_ZIP_EXTRACT_H_
