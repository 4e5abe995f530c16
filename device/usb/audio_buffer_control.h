// AudioBufferControl: the buffer of the USB audio bridge, through three
// sysfs attributes named by switches:
//   "audio-buffer-delay-path"   current playback delay (microseconds)
//   "audio-buffer-size-path"    buffer size (bytes)
//   "audio-initial-delay-path"  initial delay (milliseconds, writable)
//
// While sampling is on (the host plays) the delay is read every 200 ms; the
// last 25 samples make sliding-window statistics whose mean, to the nearest
// microsecond, goes to the observers after each sample (the audio service
// hands it to the clock loop). Every 300 s the mean and variance are logged
// and recorded as metrics, whether or not sampling is on: the window spans
// playbacks. Lives on the dock's main sequence.

#ifndef DEVICE_USB_AUDIO_BUFFER_CONTROL_H_
#define DEVICE_USB_AUDIO_BUFFER_CONTROL_H_

#include <cstdint>
#include <optional>

#include "base/files/file_path.h"
#include "base/observer_list.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "device/usb/sliding_window_stats.h"

namespace ondrel {

class MetricsLogger;

class AudioBufferControl {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    // The window's mean delay, rounded to a whole number of microseconds.
    virtual void OnAudioBufferDelayComputed(double delay_us) = 0;
  };

  static constexpr base::TimeDelta kSampleInterval = base::Milliseconds(200);
  static constexpr base::TimeDelta kReportInterval = base::Seconds(300);
  static constexpr size_t kWindowSize = 25;
  // The initial delay is never written outside this range.
  static constexpr base::TimeDelta kMinInitialDelay = base::Milliseconds(5);
  static constexpr base::TimeDelta kMaxInitialDelay = base::Milliseconds(40);

  // |metrics_logger| is not owned and outlives the control. Without a
  // readable delay attribute the timers stop for good; the queries still
  // try their files each time.
  explicit AudioBufferControl(MetricsLogger* metrics_logger);
  AudioBufferControl(const AudioBufferControl&) = delete;
  AudioBufferControl& operator=(const AudioBufferControl&) = delete;
  ~AudioBufferControl();

  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);

  void SetSampling(bool on);
  bool sampling() const { return sampling_; }

  std::optional<int> GetRealtimeDelay();          // Microseconds.
  std::optional<int> GetBufferSize();             // Bytes.
  std::optional<int64_t> GetAverageDelay();       // Microseconds.
  std::optional<int64_t> GetInitialDelay();       // Microseconds.
  // Writes |delay|, rounded to whole milliseconds and held to 5..40 ms.
  // Whether the attribute took it.
  bool SetInitialDelay(base::TimeDelta delay);

  const SlidingWindowStats& stats() const { return stats_; }

 private:
  void Sample();
  void Report();

  const base::FilePath delay_path_;
  const base::FilePath size_path_;
  const base::FilePath initial_delay_path_;
  base::RepeatingTimer sample_timer_;
  base::RepeatingTimer report_timer_;
  SlidingWindowStats stats_{kWindowSize};
  MetricsLogger* const metrics_logger_;
  base::ObserverList<Observer> observers_;
  bool sampling_ = false;
};

// The first line of a sysfs attribute as a decimal int: at most 20 bytes
// are read (a longer file counts as unreadable). Failures are logged.
std::optional<int> ReadIntFromSysfs(const base::FilePath& path);

}  // namespace ondrel

#endif  // DEVICE_USB_AUDIO_BUFFER_CONTROL_H_
