// Benchmarks format their log lines as on the device, then drop them: the
// figures include the formatting, the terminal gets no output.

#ifndef TESTING_BENCHMARK_LOGGING_H_
#define TESTING_BENCHMARK_LOGGING_H_

#include <cstddef>
#include <string>

#include "base/logging.h"

namespace benchmark_support {

inline void DropLogLines() {
  logging::SetLogMessageHandler(
      [](logging::LogSeverity, const char*, int, size_t, const std::string&) {
        return true;
      });
}

}  // namespace benchmark_support

#endif  // TESTING_BENCHMARK_LOGGING_H_
