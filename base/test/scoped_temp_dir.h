// A directory that exists for the lifetime of this object (tests only).

#ifndef BASE_TEST_SCOPED_TEMP_DIR_H_
#define BASE_TEST_SCOPED_TEMP_DIR_H_

#include "base/files/file_path.h"

namespace base {

class ScopedTempDir {
 public:
  ScopedTempDir() = default;
  ScopedTempDir(ScopedTempDir&& other) noexcept;
  ScopedTempDir& operator=(ScopedTempDir&& other) noexcept;
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  // Deletes the directory and everything in it.
  ~ScopedTempDir();

  // A new unique directory in the temp directory (see GetTempDir).
  [[nodiscard]] bool CreateUniqueTempDir();
  [[nodiscard]] bool CreateUniqueTempDirUnderPath(const FilePath& base_path);
  // Takes |path|, creating it when missing.
  [[nodiscard]] bool Set(const FilePath& path);

  [[nodiscard]] bool Delete();
  // Gives up ownership: the directory stays.
  [[nodiscard]] FilePath Take();

  const FilePath& GetPath() const;
  bool IsValid() const { return !path_.empty(); }

 private:
  FilePath path_;
};

}  // namespace base

#endif  // BASE_TEST_SCOPED_TEMP_DIR_H_
