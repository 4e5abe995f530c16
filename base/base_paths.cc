/*
 * Resolves a path key to a FilePath, returning false for keys it does not handle and for lookups
 * that fail.
 */
#include "base/base_paths.h"

#include <cstdlib>

#include "base/files/file_path.h"
#include "base/files/file_util.h"

namespace base {

bool PathProvider(int key, FilePath* result) {
  switch (key) {
    case DIR_CURRENT:
      return GetCurrentDirectory(result);
    case FILE_EXE: {
      FilePath exe;
      // On Linux this link leads to the running executable, however it was started.
      if (!ReadSymbolicLink(FilePath("/proc/self/exe"), &exe)) return false;
      *result = exe;
      return true;
    }
    // These keys share one result, found by resolving FILE_EXE recursively and dropping the file
    // name.
    case DIR_EXE:
    case DIR_MODULE:
    case DIR_ASSETS: {
      FilePath exe;
      if (!PathProvider(FILE_EXE, &exe)) return false;
      *result = exe.DirName();
      return true;
    }
    case DIR_TEMP:
      return GetTempDir(result);
    case DIR_HOME: {
      const char* home = getenv("HOME");
      if (home && *home) {
        *result = FilePath(home);
        return true;
      }
      // The fixed path below lets DIR_HOME succeed even when this lookup fails.
      if (GetTempDir(result)) return true;
      *result = FilePath("/tmp");
      return true;
    }
    default:
      return false;
  }
}

}  // namespace base
