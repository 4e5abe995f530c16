// ImportantFileWriter: replaces a file so that a crash or a kill at any
// moment leaves either the old or the new content, never a torn file.
#ifndef BASE_FILES_IMPORTANT_FILE_WRITER_H_
#define BASE_FILES_IMPORTANT_FILE_WRITER_H_

#include <string_view>

#include "base/files/file_path.h"

namespace base {

class ImportantFileWriter {
 public:
  // Writes data to a temporary file in the same directory (with the mode the
  // file will have: the existing file's, or 0600 for a new one), flushes it
  // to disk, renames it over path and flushes the directory. On failure the
  // temporary file is removed, path is untouched and a line is logged.
  static bool WriteFileAtomically(const FilePath& path,
                                  std::string_view data,
                                  std::string_view histogram_suffix = {});
};

}  // namespace base

#endif  // BASE_FILES_IMPORTANT_FILE_WRITER_H_
