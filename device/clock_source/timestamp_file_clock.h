// The timestamp-reading half shared by the reference and the adjustable
// clock: the file, its reader and the observers it feeds. |Interface| is
// ClockSource or AdjustableClockSource; the clock names its log lines and
// the observer call that each batch goes to.

#ifndef DEVICE_CLOCK_SOURCE_TIMESTAMP_FILE_CLOCK_H_
#define DEVICE_CLOCK_SOURCE_TIMESTAMP_FILE_CLOCK_H_

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/observer_list.h"
#include "device/clock_source/clock_source.h"
#include "device/clock_source/timestamps_reader_posix.h"

namespace ondrel {

template <class Interface>
class TimestampFileClock : public Interface {
 public:
  using Observer = ClockSource::Observer;
  using Delivery = void (Observer::*)(const std::vector<int64_t>&);

  // How a clock speaks of itself and whom it tells of each batch.
  struct Traits {
    const char* started_message;
    const char* invalid_path_message;  // Followed by the path.
    Delivery delivery;
  };

  TimestampFileClock(const TimestampFileClock&) = delete;
  TimestampFileClock& operator=(const TimestampFileClock&) = delete;
  ~TimestampFileClock() override = default;

  // ClockSource:
  void AddObserver(Observer* observer) override {
    observers_.AddObserver(observer);
  }
  void RemoveObserver(Observer* observer) override {
    observers_.RemoveObserver(observer);
  }
  base::TimeDelta GetExpectedTickInterval() override {
    return expected_tick_interval_;
  }
  int GetBufferSize() override { return buffer_size_; }
  void Start(base::TimeDelta reading_interval) override {
    auto reader = TimestampsReaderPosix::CreateIfReadable(
        path_, reading_interval, &timestamps_, buffer_size_,
        base::BindRepeating(&TimestampFileClock::NotifyObservers,
                            base::Unretained(this)));
    if (!reader) {
      LOG(WARNING) << traits_.invalid_path_message << path_.value();
      return;
    }
    reader_ = std::move(reader);  // The previous reader stops with it.
    LOG(INFO) << traits_.started_message;
  }
  void Stop() override { reader_.reset(); }
  // A stopped clock has no interval to change.
  void SetReadingInterval(base::TimeDelta reading_interval) override {
    if (reader_) reader_->SetReadingInterval(reading_interval);
  }

 protected:
  TimestampFileClock(base::FilePath path, int buffer_size,
                     base::TimeDelta expected_tick_interval, Traits traits)
      : path_(std::move(path)),
        buffer_size_(TimestampsReaderPosix::CheckBufferSize(buffer_size)),
        expected_tick_interval_(expected_tick_interval),
        traits_(traits) {}

  base::TimeDelta expected_tick_interval() const {
    return expected_tick_interval_;
  }

 private:
  void NotifyObservers() {
    for (Observer& observer : observers_) {
      (observer.*traits_.delivery)(timestamps_);
    }
  }

  const base::FilePath path_;
  const int buffer_size_;
  const base::TimeDelta expected_tick_interval_;
  const Traits traits_;
  // Filled by every read; observers get it by reference.
  std::vector<int64_t> timestamps_;
  std::unique_ptr<TimestampsReaderPosix> reader_;  // Null while stopped.
  // Every observer leaves before the clock goes.
  base::ObserverList<Observer, /*check_empty=*/true> observers_;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_TIMESTAMP_FILE_CLOCK_H_
