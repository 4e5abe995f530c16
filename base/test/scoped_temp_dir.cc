/*
 * Owns at most one directory at a time, with an empty path_ meaning none. The methods that acquire
 * a directory refuse while one is held; a successful Delete() or a Take() makes the object ready
 * for another.
 */
#include "base/test/scoped_temp_dir.h"

#include <utility>

#include "base/files/file_util.h"
#include "base/logging.h"

namespace base {

namespace {
constexpr char kPrefix[] = "scoped_dir";
}  // namespace

ScopedTempDir::ScopedTempDir(ScopedTempDir&& other) noexcept
    : path_(other.Take()) {}

ScopedTempDir& ScopedTempDir::operator=(ScopedTempDir&& other) noexcept {
  // The path is about to be overwritten, so a directory that can't be deleted now would be left
  // behind with no owner.
  if (!path_.empty()) CHECK(Delete()) << "could not delete " << path_;
  path_ = other.Take();
  return *this;
}

ScopedTempDir::~ScopedTempDir() {
  if (!path_.empty() && !Delete())
    LOG(WARNING) << "Could not delete temp dir in dtor.";
}

bool ScopedTempDir::CreateUniqueTempDir() {
  if (!path_.empty()) return false;
  return CreateNewTempDirectory(kPrefix, &path_);
}

bool ScopedTempDir::CreateUniqueTempDirUnderPath(const FilePath& base_path) {
  if (!path_.empty() || !CreateDirectory(base_path)) return false;
  return CreateTemporaryDirInDir(base_path, kPrefix, &path_);
}

bool ScopedTempDir::Set(const FilePath& path) {
  if (!path_.empty() || !CreateDirectory(path)) return false;
  // From here on the directory is deleted with its contents, even if it existed before the call.
  path_ = path;
  return true;
}

bool ScopedTempDir::Delete() {
  if (path_.empty()) return false;
  bool ret = DeletePathRecursively(path_);
  // After a failure the path is kept, so that a later call or the destructor tries again.
  if (ret) path_.clear();
  return ret;
}

FilePath ScopedTempDir::Take() { return std::exchange(path_, FilePath()); }

const FilePath& ScopedTempDir::GetPath() const {
  DCHECK(!path_.empty()) << "Did you call CreateUniqueTempDir* before?";
  return path_;
}

}  // namespace base
