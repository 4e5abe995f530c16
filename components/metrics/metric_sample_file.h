// The shared metrics sample file that other programs on the device append
// records to, and the daemon empties.
//
// A record: a 32-bit little-endian length (counting itself), the kind
// keyword, NUL, the value text, NUL; at most 1024 bytes. Writers and the
// reader serialise on an exclusive flock of the whole file; the reader
// never waits for it.

#ifndef COMPONENTS_METRICS_METRIC_SAMPLE_FILE_H_
#define COMPONENTS_METRICS_METRIC_SAMPLE_FILE_H_

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"
#include "base/log_rate_limiter.h"
#include "components/metrics/metric_sample.h"

namespace ondrel {

// The largest record, its length field included.
inline constexpr size_t kMaxMetricSampleRecordSize = 1024;
// What one collection reads at most (bytes read, records seen); the rest
// of a larger file is dropped with a WARNING when the file is emptied.
inline constexpr size_t kMaxMetricSampleBytesPerCollection = 1024 * 1024;
inline constexpr size_t kMaxMetricSamplesPerCollection = 10000;

// A record body (the record without its length field): the keyword
// ("crash", "histogram", "linearhistogram", "sparsehistogram",
// "useraction"), NUL, the value, NUL. Null for anything malformed.
std::unique_ptr<MetricSample> ParseMetricSample(std::string_view body);

// Appends every sample the file at |path| yields to |samples| and leaves the
// file empty. Only a regular file of the process's own (effective) user
// with no other name is read: a writer of the shared directory must not
// make the daemon truncate another file, through a symbolic link (not
// followed), a hard link or a file moved in. A missing or empty file is
// left as it is, and so is one that a writer holds locked (it is not
// waited for; the next collection reads it).
void ReadMetricSamplesAndTruncate(
    const base::FilePath& path,
    std::vector<std::unique_ptr<MetricSample>>* samples);
// The same with the file's expected owner given. A writer may hold the
// lock for ever: when |locked_log| is given, the WARNING for a locked file
// is written only when it lets it through (with the number held back).
void ReadMetricSamplesAndTruncate(
    const base::FilePath& path, uid_t owner,
    std::vector<std::unique_ptr<MetricSample>>* samples,
    base::LogRateLimiter* locked_log = nullptr);

// The record walk of ReadMetricSamplesAndTruncate over an open, locked
// descriptor positioned at the start; the caller truncates. |name| names the
// file in log lines.
void ReadMetricSampleRecords(
    int fd, std::string_view name,
    std::vector<std::unique_ptr<MetricSample>>* samples);

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_METRIC_SAMPLE_FILE_H_
