// A scratch directory for the files a fuzz target's code writes, made once
// under /tmp and removed when the process ends.

#ifndef TESTING_FUZZ_SCRATCH_DIR_H_
#define TESTING_FUZZ_SCRATCH_DIR_H_

#include <stdlib.h>

#include <string>

#include "base/check.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"

namespace testing_support {

// |name| tells the targets' directories apart.
inline base::FilePath MakeFuzzScratchDir(const std::string& name) {
  static base::FilePath* scratch = nullptr;
  CHECK(!scratch) << "one scratch directory per process";
  std::string path_template = "/tmp/" + name + ".XXXXXX";
  CHECK(mkdtemp(path_template.data()));
  scratch = new base::FilePath(path_template);
  atexit([] { base::DeletePathRecursively(*scratch); });
  return *scratch;
}

}  // namespace testing_support

#endif  // TESTING_FUZZ_SCRATCH_DIR_H_
