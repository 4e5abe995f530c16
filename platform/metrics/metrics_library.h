// The device metrics library: histogram samples and user actions for the
// device's usage metrics.
//
// Off the device the stand-in appends one line per report to the file named
// by METRICS_STANDIN_FILE (default "/tmp/metrics-standin.log"), where tests
// and a person can read them:
//   histogram <name> <sample> <min> <max> <buckets>
//   action <name>

#ifndef PLATFORM_METRICS_METRICS_LIBRARY_H_
#define PLATFORM_METRICS_METRICS_LIBRARY_H_

#include <string>

#include "base/files/file_path.h"

class MetricsLibrary {
 public:
  MetricsLibrary();
  MetricsLibrary(const MetricsLibrary&) = delete;
  MetricsLibrary& operator=(const MetricsLibrary&) = delete;
  ~MetricsLibrary();

  // Reads where reports go.
  void Init();

  // False when the report could not be written (or Init was not called).
  bool SendToKPX(const std::string& name, int sample, int min, int max,
                 int buckets);
  bool SendUserActionToKPX(const std::string& action);

 private:
  bool Append(const std::string& line);

  base::FilePath file_;
};

#endif  // PLATFORM_METRICS_METRICS_LIBRARY_H_
