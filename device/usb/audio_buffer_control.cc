/*
 * Two repeating timers drive the sampling side: Sample() reads the delay attribute into stats_ and
 * passes the new mean to the observers, and Report() turns the same window into a log line and two
 * metrics. The constructor starts both and stops them again if the delay attribute cannot be
 * opened. The queries and SetInitialDelay() do not depend on the timers and open their attribute
 * afresh at each call. Failures come back as nullopt or false after being logged. Nothing is
 * locked, so calls and timers must share one sequence.
 */
#include "device/usb/audio_buffer_control.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/command_line.h"
#include "base/files/file.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/numerics/safe_conversions.h"
#include "base/strings/string_number_conversions.h"
#include "iot_services/metrics/metrics_logger.h"

namespace ondrel {
namespace {

constexpr char kDelayPathSwitch[] = "audio-buffer-delay-path";
constexpr char kSizePathSwitch[] = "audio-buffer-size-path";
constexpr char kInitialDelayPathSwitch[] = "audio-initial-delay-path";

// The longest int, -2147483648, takes 11 characters and 12 with its newline, so 20 leaves room to
// spare.
constexpr size_t kMaxAttributeBytes = 20;

// An absent switch gives an empty path, which no file opens under, so it shows up later as an
// ordinary read or write failure.
base::FilePath SwitchPath(const char* name) {
  return base::CommandLine::ForCurrentProcessOrEmpty().GetSwitchValuePath(
      name);
}

// Nearest int, halves away from zero, held to the int range (a variance
// can exceed it).
int32_t RoundToInt(double value) {
  // Rounding has to come first, as the cast alone drops the fraction: 66.67 would give 66 and not
  // 67.
  return base::saturated_cast<int32_t>(std::round(value));
}

}  // namespace

std::optional<int> ReadIntFromSysfs(const base::FilePath& path) {
  std::string text;
  if (!base::ReadFileToStringWithMaxSize(path, &text, kMaxAttributeBytes)) {
    LOG(ERROR) << "Error in reading from sysfs_file=" << path.value() << ".";
    return std::nullopt;
  }
  // StringToInt rejects a trailing newline, so it is cut off here. Without a newline find() gives
  // npos and the whole text is kept.
  text = text.substr(0, text.find('\n'));
  int value = 0;
  // Blanks, trailing characters and out-of-range numbers all make this false. It may still have
  // written to |value|, so only the result decides.
  if (!base::StringToInt(text, &value)) {
    LOG(ERROR) << "Got unexpected value=\"" << text
               << "\" from sysfs_file=" << path.value()
               << ", expected an integer.";
    return std::nullopt;
  }
  return value;
}

AudioBufferControl::AudioBufferControl(MetricsLogger* metrics_logger)
    : delay_path_(SwitchPath(kDelayPathSwitch)),
      size_path_(SwitchPath(kSizePathSwitch)),
      initial_delay_path_(SwitchPath(kInitialDelayPathSwitch)),
      metrics_logger_(metrics_logger) {
  // Unretained holds because the timers are members: they are destroyed with this object, and
  // their pending callbacks go with them.
  sample_timer_.Start(FROM_HERE, kSampleInterval,
                      base::BindRepeating(&AudioBufferControl::Sample,
                                          base::Unretained(this)));
  report_timer_.Start(FROM_HERE, kReportInterval,
                      base::BindRepeating(&AudioBufferControl::Report,
                                          base::Unretained(this)));
  // Opened only to see whether it can be; the handle closes at the end of the constructor and is
  // not used for sampling.
  base::File delay_file(delay_path_,
                        base::File::FLAG_OPEN | base::File::FLAG_READ);
  if (!delay_file.IsValid()) {
    LOG(WARNING) << "AudioBufferControl not reading the delay values: file "
                    "path is not valid : "
                 << delay_path_.value();
    sample_timer_.Stop();
    report_timer_.Stop();
  }
}

AudioBufferControl::~AudioBufferControl() = default;

void AudioBufferControl::AddObserver(Observer* observer) {
  observers_.AddObserver(observer);
}

void AudioBufferControl::RemoveObserver(Observer* observer) {
  observers_.RemoveObserver(observer);
}

// Only flips a flag. The timer keeps its own beat, so the first sample may come up to 200 ms
// later, and the window keeps its old samples.
void AudioBufferControl::SetSampling(bool on) { sampling_ = on; }

std::optional<int> AudioBufferControl::GetRealtimeDelay() {
  return ReadIntFromSysfs(delay_path_);
}

std::optional<int> AudioBufferControl::GetBufferSize() {
  return ReadIntFromSysfs(size_path_);
}

std::optional<int64_t> AudioBufferControl::GetAverageDelay() {
  // An empty window has a mean of 0, which would look like a real delay.
  if (stats_.size() == 0) return std::nullopt;
  // Drops the fraction, unlike the value sent to observers: a mean of 21.67 gives 21 here and 22
  // there.
  return base::saturated_cast<int64_t>(stats_.mean());
}

std::optional<int64_t> AudioBufferControl::GetInitialDelay() {
  std::optional<int> ms = ReadIntFromSysfs(initial_delay_path_);
  if (!ms) return std::nullopt;
  // Widened before multiplying: from 2147484 ms upwards the product no longer fits an int.
  return static_cast<int64_t>(*ms) * 1000;
}

bool AudioBufferControl::SetInitialDelay(base::TimeDelta delay) {
  // Rounded and clamped in double precision, so that no input (an
  // infinite delay included) reaches an integer conversion out of range.
  const double ms = std::clamp(std::round(delay.InMillisecondsF()),
                               kMinInitialDelay.InMillisecondsF(),
                               kMaxInitialDelay.InMillisecondsF());
  const int clamped_ms = static_cast<int>(ms);
  const base::TimeDelta clamped = base::Milliseconds(clamped_ms);
  // Compared with the delay as given, so one test catches both changes: 12.4 ms rounded to 12 and
  // 60 ms held to 40.
  if (clamped != delay) {
    LOG(WARNING) << "The input initial_delay=" << delay
                 << " is not in a valid range or precision, clamped/rounded to "
                 << clamped;
  }
  bool written = false;
  if (!base::PathExists(initial_delay_path_)) {
    LOG(ERROR) << "Cannot write to non-existing sysfs_file="
               << initial_delay_path_.value() << ".";
  } else {
    // An attribute is rewritten in place, never created.
    base::File file(initial_delay_path_,
                    base::File::FLAG_OPEN_TRUNCATED | base::File::FLAG_WRITE);
    const std::string text = base::NumberToString(clamped_ms);
    // IsValid() is tested first so that no write is tried on a file that failed to open. A short
    // write counts as a failure, as does the negative result of a failed one.
    written = file.IsValid() &&
              file.Write(0, text.data(), static_cast<int>(text.size())) ==
                  static_cast<int>(text.size());
    if (!written) {
      LOG(ERROR) << "Error in writing " << clamped_ms
                 << " to sysfs_file=" << initial_delay_path_.value() << ".";
    }
  }
  if (!written) {
    LOG(ERROR) << "Cannot set the initial delay to " << clamped;
    return false;
  }
  LOG(INFO) << "The initial delay is set to " << clamped;
  return true;
}

void AudioBufferControl::Sample() {
  if (!sampling_) return;
  std::optional<int> delay = GetRealtimeDelay();
  // A reading of 0 is left out of the window and not announced, so it cannot pull the mean down.
  // Negative readings do count.
  if (!delay || *delay == 0) return;
  stats_.Add(*delay);
  const double mean = std::round(stats_.mean());
  for (Observer& observer : observers_) {
    observer.OnAudioBufferDelayComputed(mean);
  }
}

void AudioBufferControl::Report() {
  const size_t size = stats_.size();
  // Divides by the number of samples, not one less: 10, 30 and 20 give 200 / 3 = 66.67. The test
  // for 0 avoids 0 / 0, which would be NaN.
  const double variance =
      size == 0 ? 0 : stats_.m2() / static_cast<double>(size);
  // For an empty window these are placeholders with index -1, and they are logged as they are.
  const SlidingWindowStats::Entry min = stats_.min();
  const SlidingWindowStats::Entry max = stats_.max();
  LOG(INFO) << "Playback delay: mean: " << stats_.mean() << ", "
            << "var: " << variance << ", "
            << "min: [" << min.first << "] = " << min.second << ", "
            << "max: [" << max.first << "] = " << max.second;
  metrics_logger_->RecordEventWithValue("Platform.Audio.PlaybackDelay.Average",
                                        RoundToInt(stats_.mean()));
  metrics_logger_->RecordEventWithValue(
      "Platform.Audio.PlaybackDelay.Variance", RoundToInt(variance));
}

}  // namespace ondrel
