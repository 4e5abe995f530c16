// Filters that smooth a file sensor's samples before they become its value.

#ifndef IOT_SERVICES_POWER_INPUTS_INPUT_FILTER_H_
#define IOT_SERVICES_POWER_INPUTS_INPUT_FILTER_H_

#include <cstdint>
#include <deque>
#include <memory>

#include "protos/power_manager_config.pb.h"

namespace ondrel {

class InputFilter {
 public:
  virtual ~InputFilter() = default;
  // Takes the next sample and returns the filtered value.
  virtual float Filter(float sample) = 0;
};

// The median of the last |window_size| samples (of those there are, at
// first); with an even count, the upper of the two middle ones.
class MedianFilter : public InputFilter {
 public:
  // The largest window: each sample copies the window, so a longer one
  // would only cost memory and time on every poll.
  static constexpr int64_t kMaxWindowSize = 4096;

  // A window of 0 or less cannot hold a sample: it logs an ERROR and a
  // window of 1 is used. One above kMaxWindowSize logs an ERROR and
  // kMaxWindowSize is used.
  explicit MedianFilter(int64_t window_size);
  float Filter(float sample) override;

 private:
  int64_t window_size_;
  std::deque<float> samples_;  // Oldest first.
};

// The configured filter, or null when none is configured.
std::unique_ptr<InputFilter> CreateInputFilter(
    const iot::power::config::InputFilter& config);

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_INPUTS_INPUT_FILTER_H_
