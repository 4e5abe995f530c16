// Feeds arbitrary bytes to the metrics sample file's record walk (as the
// contents of an in-memory file) and to the record body parser.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/files/scoped_file.h"
#include "components/metrics/metric_sample_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ondrel::ParseMetricSample(bytes);

  base::ScopedFD fd(memfd_create("kpx-events", MFD_CLOEXEC));
  if (!fd.is_valid()) return 0;
  if (write(fd.get(), data, size) != static_cast<ssize_t>(size)) return 0;
  if (lseek(fd.get(), 0, SEEK_SET) != 0) return 0;
  std::vector<std::unique_ptr<ondrel::MetricSample>> samples;
  ondrel::ReadMetricSampleRecords(fd.get(), "fuzz input", &samples);
  for (const auto& sample : samples) {
    if (sample->kind() == ondrel::MetricSample::HISTOGRAM) {
      sample->BucketCount();
    }
  }
  return 0;
}
