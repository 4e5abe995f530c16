/*
 * Finds cgroup v1 directories below a configurable root and reads limits and counters from their
 * files. The path functions choose a hierarchy, discovery names the directories in it, and the
 * readers take such a directory and parse one file of it. No state is kept between calls: the
 * environment and the files are consulted anew each time, so callers see changes at once. Failures
 * are reported as false. The summary function is separate: it talks to a daemon over a Unix socket
 * and copies its answer to standard output.
 */
#include "platform/cgroup/cgroup.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/posix/eintr_wrapper.h"
#include "base/posix/peer_credentials.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/time/time.h"

namespace cgroup {
namespace {

constexpr char kRootVariable[] = "CGROUP_STANDIN_ROOT";
constexpr char kDefaultRoot[] = "/sys/fs/cgroup";
constexpr char kSocketVariable[] = "CGROUP_STANDIN_STATSD_SOCKET";
constexpr char kDefaultSocket[] = "/tmp/cgroup-statsd";
// The kernel reports "no limit" as the largest page-aligned 63-bit value.
constexpr uint64_t kUnlimitedMemory = uint64_t{1} << 62;
// How long the summary waits for the daemon at each step.
constexpr int kSummaryTimeoutMs = 5000;
// Counter files are a line of digits; anything longer is not one.
constexpr size_t kMaxCounterFileSize = 4096;
// 1 MiB, since memory.stat has many lines where a counter file has one.
constexpr size_t kMaxStatFileSize = 1 << 20;

// CPU accounting and memory mounted together (as one hierarchy named after
// both controllers) share one root.
constexpr char kCombinedCpuacctMemory[] = "cpuacct,memory";

base::FilePath StandinRoot() {
  // A variable set to the empty string counts as unset.
  const char* root = getenv(kRootVariable);
  return base::FilePath(root && *root ? root : kDefaultRoot);
}

base::FilePath Hierarchy(const char* name) {
  return StandinRoot().Append(name);
}

base::FilePath CpuacctOrMemoryHierarchy(const char* name) {
  // Looks for the combined directory on each call; when it exists, both controllers resolve to it,
  // whatever the name passed in.
  base::FilePath combined = StandinRoot().Append(kCombinedCpuacctMemory);
  return base::DirectoryExists(combined) ? combined : Hierarchy(name);
}

// Reads the one number of a counter file with |parse|.
template <typename Number>
bool ReadNumberFile(const base::FilePath& file,
                    bool (*parse)(std::string_view, Number*), Number* value) {
  std::string text;
  // Fails for a missing or unreadable file and for one above the size limit.
  if (!base::ReadFileToStringWithMaxSize(file, &text, kMaxCounterFileSize))
    return false;
  // The parsers reject surrounding whitespace, so the newline that ends a counter file has to go
  // first: "123\n" parses as 123, while "12x\n" still fails.
  return parse(base::TrimWhitespaceASCII(text, base::TRIM_ALL), value);
}

bool ReadUint64File(const base::FilePath& file, uint64_t* value) {
  return ReadNumberFile(file, &base::StringToUint64, value);
}

// Waits for |events| on |fd|; hang-up and error count as ready, so the next
// read or write sees the end or the error instead of polling again.
bool WaitFor(int fd, short events) {
  pollfd p = {fd, events, 0};
  int n = HANDLE_EINTR(poll(&p, 1, kSummaryTimeoutMs));
  return n == 1 && (p.revents & (events | POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace

namespace paths {

base::FilePath GetCpuReportingPath() {
  return CpuacctOrMemoryHierarchy("cpuacct");
}
base::FilePath GetMemReportingPath() {
  return CpuacctOrMemoryHierarchy("memory");
}
base::FilePath GetCpuControllerPath() { return Hierarchy("cpu"); }

}  // namespace paths

bool CgroupHasProcesses(base::FilePath dir) {
  std::string text;
  // A file that cannot be read counts as a cgroup without processes, so false does not prove that
  // the cgroup is empty.
  if (!base::ReadFileToString(dir.Append("cgroup.procs"), &text)) return false;
  return !base::TrimWhitespaceASCII(text, base::TRIM_ALL).empty();
}

bool DiscoverCgroups(base::FilePath root,
                     std::map<std::string, base::FilePath>* cgroups) {
  // The map is left untouched when the root is missing. On success entries are added or replaced,
  // and names from an earlier call stay unless the caller clears them.
  if (!cgroups || !base::DirectoryExists(root)) return false;
  (*cgroups)[""] = root;
  // The enumerator walks subdirectories recursively and does not return the root itself, which is
  // why the root is entered separately above.
  base::FileEnumerator dirs(root, true, base::FileEnumerator::DIRECTORIES);
  for (base::FilePath dir = dirs.Next(); !dir.empty(); dir = dirs.Next()) {
    std::string name;
    if (GetCgroupName(root, dir, &name)) (*cgroups)[name] = dir;
  }
  return true;
}

bool GetCgroupName(base::FilePath root, base::FilePath path,
                   std::string* name) {
  // Without trailing separators, "memory/" and "memory" compare equal and both get the empty name.
  root = root.StripTrailingSeparators();
  path = path.StripTrailingSeparators();
  // The comparison below works on the text of the paths alone, so a ".." component could lead out
  // of the root while still appearing to lie below it.
  if (!name || path.ReferencesParent()) return false;
  if (path == root) {
    name->clear();
    return true;
  }
  base::FilePath relative;
  // Compares whole components: "memoryx" is not below "memory". The name is written only on
  // success.
  if (!root.AppendRelativePath(path, &relative)) return false;
  *name = relative.value();
  return true;
}

bool GroupHasValidCpuLimit(base::FilePath dir) {
  int64_t quota = 0;
  // Parsed as signed because the kernel uses -1 for "no quota"; a missing file, junk, zero and
  // negative values all give false.
  return ReadNumberFile(dir.Append("cpu.cfs_quota_us"), &base::StringToInt64,
                        &quota) &&
         quota > 0;
}

bool GroupHasValidMemoryLimit(base::FilePath dir) {
  uint64_t limit = 0;
  // The kernel's "no limit" value 9223372036854771712 lies above the 2^62 threshold
  // (4611686018427387904) and is refused, while 1048576 passes.
  return ReadUint64File(dir.Append("memory.limit_in_bytes"), &limit) &&
         limit > 0 && limit < kUnlimitedMemory;
}

bool GetSystemTimeSinceBoot(uint64_t* time, uint64_t* other) {
  if (!time || !other) return false;
  // Measures from the null TimeTicks in microseconds; the factor of 1000 below turns that into the
  // nanoseconds used for CPU time.
  int64_t us = (base::TimeTicks::Now() - base::TimeTicks()).InMicroseconds();
  if (us < 0) return false;
  *time = static_cast<uint64_t>(us) * 1000;
  // sysconf returns -1 on failure; falling back to 1 keeps the count usable as a divisor.
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  *other = cpus > 0 ? static_cast<uint64_t>(cpus) : 1;
  return true;
}

bool ReadCgroupCpuTime(const base::FilePath& dir, uint64_t* time) {
  // The null check comes first, so a null output gives false without touching the file. The memory
  // readers below do the same.
  return time && ReadUint64File(dir.Append("cpuacct.usage"), time);
}

bool ReadCgroupMemUsage(const base::FilePath& dir, uint64_t* bytes) {
  return bytes && ReadUint64File(dir.Append("memory.usage_in_bytes"), bytes);
}

bool ReadCgroupMemMaxUsage(const base::FilePath& dir, uint64_t* bytes) {
  return bytes &&
         ReadUint64File(dir.Append("memory.max_usage_in_bytes"), bytes);
}

bool ReadCgroupMemMaxSwap(const base::FilePath& dir, uint64_t* bytes) {
  return bytes &&
         ReadUint64File(dir.Append("memory.memsw.max_usage_in_bytes"), bytes);
}

bool MemMaxSwapFileExist(base::FilePath dir) {
  return base::PathExists(dir.Append("memory.memsw.max_usage_in_bytes"));
}

bool ReadCgroupMemStatFile(const base::FilePath& dir,
                           base::flat_map<std::string, uint64_t>* stats) {
  std::string text;
  if (!stats || !base::ReadFileToStringWithMaxSize(dir.Append("memory.stat"),
                                                   &text, kMaxStatFileSize)) {
    return false;
  }
  base::StringPairs pairs;
  // Fails when a line does not split into a key and a value; the caller's map is still unchanged
  // at this point.
  if (!base::SplitStringIntoKeyValuePairs(text, ' ', '\n', &pairs))
    return false;
  stats->clear();
  for (const auto& [key, value] : pairs) {
    uint64_t number = 0;
    // The map has been cleared by now, so a bad number leaves it with just the entries parsed
    // before it. Use the map only when the result is true.
    if (!base::StringToUint64(value, &number)) return false;
    (*stats)[key] = number;
  }
  return true;
}

void DumpStatsdSummary() {
  const char* path = getenv(kSocketVariable);
  if (!path || !*path) path = kDefaultSocket;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The length must stay below the size of sun_path to leave room for the terminating null that
  // strcpy writes.
  if (strlen(path) >= sizeof(address.sun_path)) {
    fprintf(stderr, "Socket path too long: %s\n", path);
    return;
  }
  strcpy(address.sun_path, path);
  base::ScopedFD fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.is_valid() ||
      HANDLE_EINTR(connect(fd.get(), reinterpret_cast<sockaddr*>(&address),
                           sizeof(address))) != 0) {
    fprintf(stderr, "Cannot reach cgroup-statsd at %s: %s\n", path,
            strerror(errno));
    return;
  }
  // Anyone may listen at the path (it is in /tmp on the device): only a
  // daemon of root or of this user is believed.
  const std::optional<uid_t> peer_uid = base::PeerUid(fd.get());
  if (!peer_uid) {
    fprintf(stderr, "Cannot tell who runs the process at %s: %s\n", path,
            strerror(errno));
    return;
  }
  if (!base::IsRootOrSelf(*peer_uid)) {
    fprintf(stderr,
            "Not trusting the process at %s: it runs as uid %u, neither "
            "root nor this user\n",
            path, static_cast<unsigned>(*peer_uid));
    return;
  }
  static constexpr std::string_view kCommand("dump-all");
  // Waiting for POLLOUT bounds this step. A short send counts as failure, and MSG_NOSIGNAL turns a
  // closed peer into an error instead of a SIGPIPE that would end the process.
  if (!WaitFor(fd.get(), POLLOUT) ||
      HANDLE_EINTR(
          send(fd.get(), kCommand.data(), kCommand.size(), MSG_NOSIGNAL)) !=
          static_cast<ssize_t>(kCommand.size())) {
    fprintf(stderr, "Cannot send the request to cgroup-statsd\n");
    return;
  }
  char buffer[4096];
  // Copies until the daemon closes the connection, a read fails or nothing arrives for 5 seconds.
  // The limit applies to each wait, not to the whole answer, so a long answer that keeps flowing
  // is printed in full.
  while (WaitFor(fd.get(), POLLIN)) {
    ssize_t n = HANDLE_EINTR(read(fd.get(), buffer, sizeof(buffer)));
    if (n <= 0) break;
    fwrite(buffer, 1, static_cast<size_t>(n), stdout);
  }
  // Pushes the answer out of the stdio buffer before returning.
  fflush(stdout);
}

}  // namespace cgroup
