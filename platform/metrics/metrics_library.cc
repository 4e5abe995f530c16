/*
 * Appends usage reports to a text file. Init chooses the path; the two Send methods check the
 * name, format one line and hand it to Append, which opens and closes the file for each report.
 * Nothing is buffered between calls, so a true result means the system has taken the whole line.
 */
#include "platform/metrics/metrics_library.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "base/files/scoped_file.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/stringprintf.h"

namespace {

constexpr char kFileVariable[] = "METRICS_STANDIN_FILE";
constexpr char kDefaultFile[] = "/tmp/metrics-standin.log";

// Names come from cgroup names: keep a report on one line of printable text.
bool IsPrintableWord(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    // Refuses spaces, control characters, DEL and non-ASCII bytes. A space would split the name
    // into two fields of the report.
    if (c <= ' ' || c >= 0x7f) return false;
  }
  return true;
}

}  // namespace

MetricsLibrary::MetricsLibrary() = default;
MetricsLibrary::~MetricsLibrary() = default;

void MetricsLibrary::Init() {
  const char* file = getenv(kFileVariable);
  file_ = base::FilePath(file && *file ? file : kDefaultFile);
}

bool MetricsLibrary::SendToKPX(const std::string& name, int sample, int min,
                               int max, int buckets) {
  if (!IsPrintableWord(name)) return false;
  return Append(base::StringPrintf("histogram %s %d %d %d %d\n", name.c_str(),
                                   sample, min, max, buckets));
}

bool MetricsLibrary::SendUserActionToKPX(const std::string& action) {
  if (!IsPrintableWord(action)) return false;
  return Append("action " + action + "\n");
}

bool MetricsLibrary::Append(const std::string& line) {
  // The path is empty until Init has run, so earlier reports fail here.
  if (file_.empty()) return false;
  // One write per line on an O_APPEND descriptor: lines of concurrent
  // writers never interleave.
  base::ScopedFD fd(HANDLE_EINTR(open(
      file_.value().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)));
  if (!fd.is_valid()) return false;
  // A short write counts as a failure too.
  return HANDLE_EINTR(write(fd.get(), line.data(), line.size())) ==
         static_cast<ssize_t>(line.size());
}
