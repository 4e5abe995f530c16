/*
 * Builds a new root for the calling process and moves into it. EnterSandbox first leaves the
 * host's namespaces, then fills a tmpfs at |scratch|/root and changes root last, because the
 * sources of the binds are named by their paths on the host. The helpers stop at the first failure
 * and pass the reason up in |why_not|. Nothing is undone then: the process may already be in the
 * new namespaces with some of the mounts made.
 */
#include "testing/dock_session/sandbox.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "base/files/file_util.h"

namespace ondrel::dock_session {
namespace {

// Character devices a session's programs may open.
constexpr const char* kDevices[] = {"null", "zero", "full",
                                    "random", "urandom", "tty"};

// errno must still be that of the failed call. Returns false so that a caller can return the
// result directly.
bool Fail(std::string* why_not, const std::string& what) {
  *why_not = what + ": " + strerror(errno);
  return false;
}

bool Bind(const std::string& from, const std::string& to,
          std::string* why_not) {
  // MS_REC takes along what is mounted below |from|; without it those places would show up as bare
  // mount points.
  if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
    return Fail(why_not, "cannot bind " + from + " to " + to);
  return true;
}

bool MakeDirectory(const std::string& path, std::string* why_not) {
  // An existing path passes: |scratch|/root stays behind when the tmpfs on it is gone, so the next
  // run finds it there.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    return Fail(why_not, "cannot make " + path);
  return true;
}

// A bind mount of a file or a device needs an existing file as its target; this makes the empty
// one that the bind then covers.
bool MakeFile(const std::string& path, std::string* why_not) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(why_not, "cannot make " + path);
  close(fd);
  return true;
}

// Every top-level entry of the host's root but |replaced|: directories
// bound, links copied.
bool BindHostRoot(const std::string& root, const std::set<std::string>& replaced,
                  std::string* why_not) {
  DIR* dir = opendir("/");
  if (!dir) return Fail(why_not, "cannot list /");
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && !replaced.count(name))
      names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    const std::string host = "/" + name;
    const std::string inside = root + host;
    struct stat info;
    // lstat, so that a link is seen as a link and not as the directory it leads to. An entry that
    // cannot be examined is left out.
    if (lstat(host.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      // readlink writes no terminator; one byte is kept for it.
      const ssize_t length = readlink(host.c_str(), target, sizeof(target) - 1);
      if (length < 0) continue;
      target[length] = '\0';
      // The target is copied as text and so resolves inside the new root: a link to usr/bin leads
      // to the bound /usr.
      if (symlink(target, inside.c_str()) != 0)
        return Fail(why_not, "cannot link " + inside);
    } else if (S_ISDIR(info.st_mode)) {
      if (!MakeDirectory(inside, why_not) || !Bind(host, inside, why_not))
        return false;
    } else if (S_ISREG(info.st_mode)) {
      if (!MakeFile(inside, why_not) || !Bind(host, inside, why_not))
        return false;
    }
  }
  return true;
}

bool MakeDev(const std::string& dev, std::string* why_not) {
  if (mount("tmpfs", dev.c_str(), "tmpfs", MS_NOSUID, "mode=0755") != 0)
    return Fail(why_not, "cannot mount " + dev);
  for (const char* device : kDevices) {
    const std::string path = dev + "/" + device;
    if (!MakeFile(path, why_not) ||
        !Bind(std::string("/dev/") + device, path, why_not)) {
      return false;
    }
  }
  for (const char* directory : {"socket", "input", "shm"}) {
    if (!MakeDirectory(dev + "/" + directory, why_not)) return false;
  }
  if (mount("tmpfs", (dev + "/shm").c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
            "mode=1777") != 0) {
    return Fail(why_not, "cannot mount " + dev + "/shm");
  }
  // These lead through /proc, which comes from the host's root, and show each process its own
  // descriptors.
  const std::pair<const char*, const char*> kLinks[] = {
      {"fd", "/proc/self/fd"},
      {"stdin", "/proc/self/fd/0"},
      {"stdout", "/proc/self/fd/1"},
      {"stderr", "/proc/self/fd/2"}};
  for (const auto& [name, target] : kLinks) {
    if (symlink(target, (dev + "/" + name).c_str()) != 0)
      return Fail(why_not, "cannot link " + dev + "/" + name);
  }
  return true;
}

}  // namespace

bool EnterSandbox(const base::FilePath& scratch, std::string* why_not) {
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
    return Fail(why_not, "cannot make mount and network namespaces");
  // Nothing mounted from here on reaches the host.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return Fail(why_not, "cannot make the mounts private");

  const std::string root = scratch.Append("root").value();
  if (!MakeDirectory(root, why_not)) return false;
  if (mount("tmpfs", root.c_str(), "tmpfs", 0, "mode=0755") != 0)
    return Fail(why_not, "cannot mount the new root");

  // Names without a slash, as readdir gives them. BindHostRoot must pass these over, since they
  // are filled differently below.
  std::set<std::string> replaced = {"dev", "sys"};
  for (const char* name : kDeviceDirectories) replaced.insert(name);
  if (!BindHostRoot(root, replaced, why_not)) return false;

  for (const char* name : kDeviceDirectories) {
    // What the session writes here outlives the mounts: /data/earcon.wav inside is
    // |scratch|/device/data/earcon.wav outside.
    const std::string outside = scratch.Append("device").Append(name).value();
    const std::string inside = root + "/" + name;
    if (!base::CreateDirectory(base::FilePath(outside)))
      return Fail(why_not, "cannot make " + outside);
    if (!MakeDirectory(inside, why_not) || !Bind(outside, inside, why_not))
      return false;
  }
  if (!MakeDirectory(root + "/dev", why_not) || !MakeDev(root + "/dev", why_not))
    return false;
  if (!MakeDirectory(root + "/sys", why_not) ||
      mount("tmpfs", (root + "/sys").c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
            "mode=0755") != 0) {
    return Fail(why_not, "cannot mount " + root + "/sys");
  }

  if (chroot(root.c_str()) != 0) return Fail(why_not, "cannot enter " + root);
  // chroot does not move the working directory, so until this call relative paths still start in
  // the host's tree.
  if (chdir("/") != 0) return Fail(why_not, "cannot change to /");
  return true;
}

}  // namespace ondrel::dock_session
