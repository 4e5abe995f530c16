// FilePathWatcher on inotify. One process-wide reader thread owns the
// inotify descriptor and hands each event to the watchers of its watch
// descriptor; each watcher moves the event to its own sequence, where all of
// its state lives.

#include <errno.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_path_watcher.h"
#include "base/files/file_path_watcher_test_hooks.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"

namespace base {

namespace internal {
// Entries listed while following recursive targets, for tests of its cost.
std::atomic<size_t> g_directories_walked{0};
}  // namespace internal

namespace {

std::atomic<bool> g_watch_limit_reached_for_testing{false};

constexpr int kInvalidWatch = -1;
constexpr int kWatchLimitExceeded = -2;

// Receives the events of its watch descriptors on the reader thread.
class InotifyDelegate {
 public:
  // wd is kInvalidWatch when the kernel's queue overflowed and events were
  // lost.
  virtual void OnInotifyEvent(int wd,
                              std::string child,
                              bool created,
                              bool deleted,
                              bool is_dir) = 0;

 protected:
  virtual ~InotifyDelegate() = default;
};

class InotifyReader {
 public:
  static InotifyReader& Get() {
    // Lives as long as the process: its thread never stops.
    static InotifyReader* const reader = new InotifyReader();
    return *reader;
  }

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // A watch descriptor, kInvalidWatch (the directory cannot be watched) or
  // kWatchLimitExceeded.
  int AddWatch(const FilePath& path, InotifyDelegate* delegate) {
    if (!valid()) {
      return kInvalidWatch;
    }
    if (g_watch_limit_reached_for_testing.load()) {
      return kWatchLimitExceeded;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    int wd = inotify_add_watch(fd_, path.value().c_str(),
                               IN_ATTRIB | IN_CREATE | IN_DELETE |
                                   IN_CLOSE_WRITE | IN_MOVE | IN_ONLYDIR);
    if (wd < 0) {
      return errno == ENOSPC ? kWatchLimitExceeded : kInvalidWatch;
    }
    delegates_[wd].insert(delegate);
    return wd;
  }

  // Once this returns, the delegate gets no further events of wd.
  void RemoveWatch(int wd, InotifyDelegate* delegate) {
    if (!valid() || wd < 0) {
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = delegates_.find(wd);
    if (it == delegates_.end()) {
      return;
    }
    it->second.erase(delegate);
    if (it->second.empty()) {
      delegates_.erase(it);
      inotify_rm_watch(fd_, wd);
    }
  }

 private:
  InotifyReader() : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0) {
      PLOG(ERROR) << "inotify_init1 failed";
      return;
    }
    std::thread([this] { ReadEvents(); }).detach();
  }

  void ReadEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
      pollfd pfd = {fd_, POLLIN, 0};
      int ready = poll(&pfd, 1, -1);
      if (ready < 0 && errno != EINTR) {
        PLOG(ERROR) << "poll on inotify failed";
        return;
      }
      if (ready <= 0) {
        continue;
      }
      ssize_t length = read(fd_, buffer, sizeof(buffer));
      if (length < 0) {
        if (errno != EAGAIN && errno != EINTR) {
          PLOG(ERROR) << "read from inotify failed";
          return;
        }
        continue;
      }
      size_t offset = 0;
      while (offset + sizeof(inotify_event) <= static_cast<size_t>(length)) {
        const auto* event =
            reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += sizeof(inotify_event) + event->len;
        Dispatch(*event);
      }
    }
  }

  void Dispatch(const inotify_event& event) {
    if (event.mask & IN_IGNORED) {
      return;
    }
    // The lock is held while delegates run (they only post a task), so a
    // delegate removed by RemoveWatch is never called afterwards.
    std::lock_guard<std::mutex> lock(mutex_);
    if (event.mask & IN_Q_OVERFLOW) {
      std::set<InotifyDelegate*> all;
      for (const auto& [wd, delegates] : delegates_) {
        all.insert(delegates.begin(), delegates.end());
      }
      for (InotifyDelegate* delegate : all) {
        delegate->OnInotifyEvent(kInvalidWatch, std::string(), false, false,
                                 false);
      }
      return;
    }
    auto it = delegates_.find(event.wd);
    if (it == delegates_.end()) {
      return;
    }
    std::string child = event.len ? std::string(event.name) : std::string();
    for (InotifyDelegate* delegate : it->second) {
      delegate->OnInotifyEvent(
          event.wd, child, (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0,
          (event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0,
          (event.mask & IN_ISDIR) != 0);
    }
  }

  const int fd_;
  std::mutex mutex_;
  std::map<int, std::set<InotifyDelegate*>> delegates_;
};

}  // namespace

// Lives on the sequence that called Watch, except OnInotifyEvent, which the
// reader thread calls and which only posts.
class FilePathWatcher::Impl : public InotifyDelegate {
 public:
  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() override { Cancel(); }

  bool Watch(const FilePath& path, Type type, const Callback& callback) {
    Cancel();
    if (!path.IsAbsolute() || !InotifyReader::Get().valid()) {
      return false;
    }
    task_runner_ = SequencedTaskRunner::GetCurrentDefault();
    weak_this_ = weak_factory_.GetWeakPtr();
    target_ = path.StripTrailingSeparators();
    recursive_ = type == Type::kRecursive;
    callback_ = callback;

    std::vector<std::string> components = target_.GetComponents();
    for (size_t i = 1; i < components.size(); ++i) {
      watches_.push_back(WatchEntry{kInvalidWatch, components[i]});
    }
    watches_.push_back(WatchEntry{kInvalidWatch, std::string()});
    if (!UpdateWatches()) {
      Cancel();
      return false;
    }
    return true;
  }

  void OnInotifyEvent(int wd,
                      std::string child,
                      bool created,
                      bool deleted,
                      bool is_dir) override {
    task_runner_->PostTask(
        FROM_HERE, BindOnce(&Impl::OnFilePathChanged, weak_this_, wd,
                            std::move(child), created, deleted, is_dir));
  }

 private:
  // One directory on the way to the target: its watch and the name of the
  // next component ("" for the target itself).
  struct WatchEntry {
    int wd;
    std::string subdir;
  };

  void Cancel() {
    weak_factory_.InvalidateWeakPtrs();
    InotifyReader& reader = InotifyReader::Get();
    for (const WatchEntry& entry : watches_) {
      reader.RemoveWatch(entry.wd, this);
    }
    for (const auto& [wd, path] : recursive_paths_by_watch_) {
      reader.RemoveWatch(wd, this);
    }
    watches_.clear();
    recursive_paths_by_watch_.clear();
    recursive_watches_by_path_.clear();
    callback_ = Callback();
  }

  // The callback may destroy this watcher: nothing of it is used after.
  void NotifyChange() {
    Callback callback = callback_;
    FilePath target = target_;
    callback.Run(target, false);
  }

  void ReportError() {
    Callback callback = callback_;
    FilePath target = target_;
    Cancel();
    callback.Run(target, true);
  }

  void OnFilePathChanged(int wd,
                         std::string child,
                         bool created,
                         bool deleted,
                         bool is_dir) {
    if (wd == kInvalidWatch) {
      // Events were lost: look again and report a possible change.
      if (!UpdateWatches()) {
        ReportError();
        return;
      }
      NotifyChange();
      return;
    }
    bool did_update = false;
    for (size_t i = 0; i < watches_.size(); ++i) {
      const WatchEntry& entry = watches_[i];
      if (entry.wd != wd) {
        continue;
      }
      // A component of the target's path, or the target itself, changed.
      const bool change_on_target_path =
          child.empty() || child == entry.subdir;
      bool target_changed;
      if (entry.subdir.empty()) {
        // The target's own watch: the target or one of its entries.
        target_changed = true;
      } else {
        // The parent's watch: the target when child is its name.
        target_changed =
            watches_[i + 1].subdir.empty() && child == entry.subdir;
      }
      if (is_dir && change_on_target_path && (created || deleted) &&
          !did_update) {
        if (!UpdateWatches()) {
          ReportError();
          return;
        }
        did_update = true;
      }
      if (target_changed || (change_on_target_path && deleted) ||
          (change_on_target_path && created && PathExists(target_))) {
        if (!did_update &&
            !UpdateRecursiveWatches(wd, is_dir, child, created || deleted)) {
          ReportError();
          return;
        }
        NotifyChange();
        return;
      }
    }
    if (recursive_paths_by_watch_.count(wd)) {
      if (!did_update &&
          !UpdateRecursiveWatches(wd, is_dir, child, created || deleted)) {
        ReportError();
        return;
      }
      NotifyChange();
    }
  }

  // Watches every existing directory on the way to the target, and the
  // target when it is a directory. False when the watch limit is reached.
  bool UpdateWatches() {
    InotifyReader& reader = InotifyReader::Get();
    FilePath path("/");
    bool path_valid = true;
    for (WatchEntry& entry : watches_) {
      const int old_wd = entry.wd;
      entry.wd = kInvalidWatch;
      if (path_valid) {
        entry.wd = reader.AddWatch(path, this);
        if (entry.wd == kWatchLimitExceeded) {
          // Keep the old descriptor so that Cancel releases it.
          entry.wd = old_wd;
          return false;
        }
        path_valid = entry.wd != kInvalidWatch;
      }
      if (old_wd != kInvalidWatch && old_wd != entry.wd &&
          !UsedElsewhere(old_wd)) {
        reader.RemoveWatch(old_wd, this);
      }
      if (!entry.subdir.empty()) {
        path = path.Append(entry.subdir);
      }
    }
    return UpdateRecursiveWatches(kInvalidWatch, true, std::string(), false);
  }

  // Whether another entry of this watcher still needs the descriptor.
  bool UsedElsewhere(int wd) const {
    return UsedByPathEntries(wd) || recursive_paths_by_watch_.count(wd) != 0;
  }

  // Keeps one watch on every directory below a recursively watched target.
  // |child| is the entry that the event names in the fired directory, and
  // |child_came_or_went| whether it was made, moved or deleted; then only
  // that entry's watches change, so a tree of N directories costs no walk of
  // all N per directory made in it.
  bool UpdateRecursiveWatches(int fired_wd,
                              bool is_dir,
                              const std::string& child,
                              bool child_came_or_went) {
    if (!recursive_) {
      return true;
    }
    if (!DirectoryExists(target_)) {
      RemoveRecursiveWatches();
      return true;
    }
    auto fired = recursive_paths_by_watch_.find(fired_wd);
    const bool below_target = fired != recursive_paths_by_watch_.end();
    if (!below_target && fired_wd != watches_.back().wd) {
      // Something on the way to the target changed: start over.
      RemoveRecursiveWatches();
      return WatchDirectoriesBelow(target_, /*known_too=*/false);
    }
    if (!is_dir) {
      return true;
    }
    const FilePath changed_dir = below_target ? fired->second : target_;
    if (!child.empty()) {
      return !child_came_or_went ||
             SyncRecursiveWatches(changed_dir.Append(child));
    }
    // Drop the watches of directories that went away, then add new ones.
    for (auto it = recursive_watches_by_path_.begin();
         it != recursive_watches_by_path_.end();) {
      const FilePath path = (it++)->first;
      if (changed_dir.IsParent(path) && !DirectoryExists(path)) {
        ForgetRecursivePath(path);
      }
    }
    return WatchDirectoriesBelow(changed_dir, /*known_too=*/false);
  }

  bool UsedByPathEntries(int wd) const {
    for (const WatchEntry& entry : watches_) {
      if (entry.wd == wd) {
        return true;
      }
    }
    return false;
  }

  // Brings the watches of dir and of every directory below it up to date
  // (a directory made, moved or deleted there), leaving the rest alone. A
  // directory re-made under a known path gets a watch of its own.
  bool SyncRecursiveWatches(const FilePath& dir) {
    ForgetRecursiveWatchesOfGoneDirectories(dir);
    if (!DirectoryExists(dir)) {
      return true;
    }
    return WatchRecursiveDirectory(dir) &&
           WatchDirectoriesBelow(dir, /*known_too=*/true);
  }

  // Forgets the watches of dir and below it whose directory is gone.
  void ForgetRecursiveWatchesOfGoneDirectories(const FilePath& dir) {
    const std::string below = dir.value() + '/';
    auto gone = [&](const FilePath& path) {
      return (path == dir || path.value().starts_with(below)) &&
             !DirectoryExists(path);
    };
    // The paths below dir sort together from |below| on.
    if (gone(dir)) {
      ForgetRecursivePath(dir);
    }
    auto it = recursive_watches_by_path_.lower_bound(FilePath(below));
    while (it != recursive_watches_by_path_.end() &&
           it->first.value().starts_with(below)) {
      const FilePath path = (it++)->first;
      if (gone(path)) {
        ForgetRecursivePath(path);
      }
    }
  }

  // Watches dir (known or not); false when the watch limit is reached.
  bool WatchRecursiveDirectory(const FilePath& dir) {
    const int wd = InotifyReader::Get().AddWatch(dir, this);
    if (wd == kWatchLimitExceeded) {
      return false;
    }
    if (wd == kInvalidWatch) {
      return true;  // gone already, or not readable
    }
    auto known = recursive_watches_by_path_.find(dir);
    if (known != recursive_watches_by_path_.end()) {
      if (known->second == wd) {
        return true;
      }
      // Made again: the old directory's watch goes, if still its own.
      ForgetRecursivePath(dir);
    }
    // The kernel gives a directory the same number wherever it moves: one
    // recorded for another path means the directory moved here from there
    // (before that move was handled), and that path's entry goes. Its
    // watch stays: it is this directory's now.
    auto previous = recursive_paths_by_watch_.find(wd);
    if (previous != recursive_paths_by_watch_.end()) {
      recursive_watches_by_path_.erase(previous->second);
    }
    recursive_watches_by_path_[dir] = wd;
    recursive_paths_by_watch_[wd] = dir;
    return true;
  }

  // Forgets the watch recorded for path. The kernel's watch is removed only
  // while path still owns its number; a directory that moved on took the
  // number with it.
  void ForgetRecursivePath(const FilePath& path) {
    auto it = recursive_watches_by_path_.find(path);
    if (it == recursive_watches_by_path_.end()) {
      return;
    }
    const int wd = it->second;
    recursive_watches_by_path_.erase(it);
    auto owner = recursive_paths_by_watch_.find(wd);
    if (owner == recursive_paths_by_watch_.end() || owner->second != path) {
      return;
    }
    recursive_paths_by_watch_.erase(owner);
    if (!UsedByPathEntries(wd)) {
      InotifyReader::Get().RemoveWatch(wd, this);
    }
  }

  // Watches the directories below dir (symbolic links are not followed):
  // those not watched yet, and with |known_too| the others again (a
  // directory re-made under a known path); false when the watch limit is
  // reached.
  bool WatchDirectoriesBelow(const FilePath& dir, bool known_too) {
    FileEnumerator dirs(dir, true,
                        FileEnumerator::DIRECTORIES |
                            FileEnumerator::SHOW_SYM_LINKS);
    for (FilePath path = dirs.Next(); !path.empty(); path = dirs.Next()) {
      internal::g_directories_walked.fetch_add(1, std::memory_order_relaxed);
      if (dirs.GetInfo().IsDirectory() &&
          (known_too || !recursive_watches_by_path_.count(path)) &&
          !WatchRecursiveDirectory(path)) {
        return false;
      }
    }
    return true;
  }

  void RemoveRecursiveWatches() {
    InotifyReader& reader = InotifyReader::Get();
    for (const auto& [wd, path] : recursive_paths_by_watch_) {
      if (!UsedByPathEntries(wd)) {
        reader.RemoveWatch(wd, this);
      }
    }
    recursive_paths_by_watch_.clear();
    recursive_watches_by_path_.clear();
  }

  scoped_refptr<SequencedTaskRunner> task_runner_;
  FilePath target_;
  bool recursive_ = false;
  Callback callback_;
  std::vector<WatchEntry> watches_;
  std::map<int, FilePath> recursive_paths_by_watch_;
  std::map<FilePath, int> recursive_watches_by_path_;
  // Copied by the reader thread into posted tasks; dereferenced only here.
  WeakPtr<Impl> weak_this_;
  WeakPtrFactory<Impl> weak_factory_{this};
};

namespace internal {

size_t DirectoriesWalkedForTesting() {
  return g_directories_walked.load();
}

void SetInotifyWatchLimitReachedForTesting(bool reached) {
  g_watch_limit_reached_for_testing.store(reached);
}

std::set<ino_t> InotifyWatchedInodesForTesting() {
  std::set<ino_t> inodes;
  std::string info;
  if (!ReadFileToString(
          FilePath("/proc/self/fdinfo")
              .Append(std::to_string(InotifyReader::Get().fd())),
          &info)) {
    return inodes;
  }
  // One line per watch: "inotify wd:1 ino:2f1 sdev:..." (hexadecimal).
  for (size_t at = info.find(" ino:"); at != std::string::npos;
       at = info.find(" ino:", at + 1)) {
    inodes.insert(std::strtoull(info.c_str() + at + 5, nullptr, 16));
  }
  return inodes;
}

}  // namespace internal

FilePathWatcher::FilePathWatcher() : impl_(std::make_unique<Impl>()) {}

FilePathWatcher::~FilePathWatcher() = default;

bool FilePathWatcher::Watch(const FilePath& path,
                            Type type,
                            const Callback& callback) {
  return impl_->Watch(path, type, callback);
}

}  // namespace base
