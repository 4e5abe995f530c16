#include "tools/installer/zip_extract.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "tools/installer/installer_log.h"

namespace installer {
namespace {

constexpr size_t kMaxSymlinkTarget = PATH_MAX - 1;

int OpenChildDirectory(int parent_fd, const std::string& name, mode_t mode) {
  int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(parent_fd, name.c_str(), flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  if (mkdirat(parent_fd, name.c_str(), mode) != 0 && errno != EEXIST) return -1;
  return openat(parent_fd, name.c_str(), flags);
}

class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool ExtractSymlink(const ZipArchive* archive, const ZipEntry* entry,
                    const std::string& path, int parent_fd,
                    std::string_view leaf, ExtractHook hook) {
  if (entry->uncompressed_length == 0) {
    ZipPrint("minzip: Symlink entry \"%s\" has no target\n", path.c_str());
    return false;
  }
  std::string target;
  if (entry->uncompressed_length <= kMaxSymlinkTarget) {
    target.assign(entry->uncompressed_length, '\0');
    if (!ExtractEntryToBuffer(archive, entry,
                              reinterpret_cast<uint8_t*>(target.data()),
                              target.size())) {
      target.clear();
    }
  }
  if (target.empty()) {
    ZipPrint("minzip: Can't read symlink target for \"%s\"\n", path.c_str());
    return false;
  }
  std::string name(leaf);
  if (symlinkat(target.c_str(), parent_fd, name.c_str()) != 0) {
    ZipPrint("minzip: Can't symlink \"%s\" to \"%s\": %s\n", path.c_str(),
             target.c_str(), strerror(errno));
    return false;
  }
  ZipPrint("minzip: Extracted symlink \"%s\" -> \"%s\"\n", path.c_str(),
           target.c_str());
  hook({ExtractedEntry::Kind::kSymlink, path, parent_fd, leaf, -1});
  return true;
}

bool ExtractFile(const ZipArchive* archive, const ZipEntry* entry,
                 const std::string& path, int parent_fd, std::string_view leaf,
                 ExtractHook hook) {
  std::string name(leaf);
  unlinkat(parent_fd, name.c_str(), 0);
  int fd = openat(parent_fd, name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    ZipPrint("minzip: Can't create target file \"%s\": %s\n", path.c_str(),
             strerror(errno));
    return false;
  }
  if (!ExtractEntryToFile(archive, entry, fd)) {
    close(fd);
    ZipPrint("minzip: Error extracting \"%s\"\n", path.c_str());
    return false;
  }
  ZipPrint("minzip: Extracted file \"%s\"\n", path.c_str());
  hook({ExtractedEntry::Kind::kRegularFile, path, parent_fd, leaf, fd});
  if (close(fd) != 0) {
    ZipPrint("minzip: Error extracting \"%s\"\n", path.c_str());
    return false;
  }
  return true;
}

bool ExtractEntry(const ZipArchive* archive, const ZipEntry* entry, int root_fd,
                  const std::string& path, ExtractHook hook) {
  std::string_view name = entry->Name();
  if (name.back() == '/') {
    ScopedFd dir(OpenDirectoryHierarchyAt(root_fd, name, 0755, false));
    if (dir.get() < 0) {
      ZipPrint("minzip: Can't create containing directory for \"%s\": %s\n",
               path.c_str(), strerror(errno));
      return false;
    }
    ZipPrint("minzip: Extracted dir \"%s\"\n", path.c_str());
    hook({ExtractedEntry::Kind::kDirectory, path, -1, {}, -1});
    return true;
  }
  ScopedFd parent(OpenDirectoryHierarchyAt(root_fd, name, 0755, true));
  if (parent.get() < 0) {
    ZipPrint("minzip: Can't create containing directory for \"%s\": %s\n",
             path.c_str(), strerror(errno));
    return false;
  }
  size_t slash = name.rfind('/');
  std::string_view leaf =
      slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (entry->IsSymlink())
    return ExtractSymlink(archive, entry, path, parent.get(), leaf, hook);
  return ExtractFile(archive, entry, path, parent.get(), leaf, hook);
}

// The path below the target that `name` extracts to, without empty and
// "." components.
std::string PathOf(std::string_view name) {
  std::vector<std::string_view> components = base::SplitStringPiece(
      name, "/", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
  std::erase(components, ".");
  return base::JoinString(components, "/");
}

}  // namespace

int OpenDirectoryHierarchyAt(int root_fd, std::string_view relative,
                             mode_t mode, bool strip_last) {
  if (relative.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (strip_last) {
    size_t slash = relative.rfind('/');
    relative = slash == std::string_view::npos ? std::string_view()
                                               : relative.substr(0, slash);
  }
  int current = fcntl(root_fd, F_DUPFD_CLOEXEC, 0);
  size_t start = 0;
  while (current >= 0 && start < relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    if (slash > start) {
      std::string component(relative.substr(start, slash - start));
      int next = OpenChildDirectory(current, component, mode);
      int saved = errno;
      close(current);
      errno = saved;
      current = next;
    }
    start = slash + 1;
  }
  return current;
}

bool IsValidExtractTarget(const char* target_dir) {
  if (target_dir[0] == '/') return true;
  ZipPrint(
      "minzip: mzExtractRecursive(): targetDir must be an absolute path.\n");
  return false;
}

bool HasDistinctPaths(const ZipArchive* archive) {
  std::vector<std::string> paths;
  paths.reserve(archive->entry_count);
  for (uint32_t i = 0; i < archive->entry_count; ++i)
    paths.push_back(PathOf(archive->entries[i].Name()));
  std::sort(paths.begin(), paths.end());
  auto repeated = std::adjacent_find(paths.begin(), paths.end());
  if (repeated == paths.end()) return true;
  ZipPrint("minzip: More than one entry for \"%s\" in Zip\n",
           repeated->c_str());
  return false;
}

bool mzExtractRecursive(const ZipArchive* archive, const char* target_dir,
                        ExtractHook hook) {
  if (!IsValidExtractTarget(target_dir) || !HasDistinctPaths(archive))
    return false;
  ScopedFd root(open(target_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) {
    ZipPrint("minzip: Can't create containing directory for \"%s\": %s\n",
             target_dir, strerror(errno));
    return false;
  }
  std::string prefix(target_dir);
  if (prefix.back() != '/') prefix.push_back('/');
  for (uint32_t i = 0; i < archive->entry_count; ++i) {
    const ZipEntry* entry = &archive->entries[i];
    std::string path = prefix;
    path.append(entry->Name());
    if (!ExtractEntry(archive, entry, root.get(), path, hook)) return false;
  }
  return true;
}

}  // namespace installer
