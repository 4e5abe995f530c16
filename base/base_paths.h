// Path keys that the base library provides through PathService.

#ifndef BASE_BASE_PATHS_H_
#define BASE_BASE_PATHS_H_

#include "base/files/file_path.h"

namespace base {

enum BasePathKey {
  PATH_START = 0,
  DIR_CURRENT,  // The current working directory.
  DIR_EXE,      // The directory of the running program.
  DIR_MODULE,   // The directory of the base library's module (= DIR_EXE).
  DIR_ASSETS,   // Read-only data shipped beside the program (= DIR_EXE).
  DIR_TEMP,     // TMPDIR, else "/tmp".
  DIR_HOME,     // HOME when set and not empty, else DIR_TEMP.
  FILE_EXE,     // The running program itself.
  PATH_END
};

// The provider for the keys above.
bool PathProvider(int key, FilePath* result);

}  // namespace base

#endif  // BASE_BASE_PATHS_H_
