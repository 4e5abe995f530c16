// In-memory clocks for tests of the clock loop: they count starts and
// stops, deliver the batches a test gives them, and keep every adjustment.

#ifndef DEVICE_CLOCK_SOURCE_TEST_FAKE_CLOCK_SOURCE_H_
#define DEVICE_CLOCK_SOURCE_TEST_FAKE_CLOCK_SOURCE_H_

#include <cstdint>
#include <vector>

#include "base/observer_list.h"
#include "device/clock_source/clock_source.h"

namespace ondrel {

// The ClockSource half of both fakes.
template <class Interface>
class FakeClockBase : public Interface {
 public:
  using Observer = ClockSource::Observer;

  explicit FakeClockBase(base::TimeDelta tick) : tick_(tick) {}

  void AddObserver(Observer* observer) override {
    observers_.AddObserver(observer);
  }
  void RemoveObserver(Observer* observer) override {
    observers_.RemoveObserver(observer);
  }
  base::TimeDelta GetExpectedTickInterval() override { return tick_; }
  int GetBufferSize() override { return 1000; }
  void Start(base::TimeDelta reading_interval) override {
    started = true;
    ++starts;
    // The parameter hides the member of the same name; without this-> it would be assigned to
    // itself and the member left unchanged.
    this->reading_interval = reading_interval;
  }
  void Stop() override {
    started = false;
    ++stops;
  }
  // Counts no start, so a test can tell a changed interval from a restart.
  void SetReadingInterval(base::TimeDelta interval) override {
    reading_interval = interval;
  }

  bool HasObserver(const Observer* observer) const {
    return observers_.HasObserver(observer);
  }
  bool has_observers() const { return !observers_.empty(); }
  bool started = false;
  int starts = 0;
  int stops = 0;
  base::TimeDelta reading_interval;

 protected:
  base::TimeDelta tick_;
  // With check_empty the list checks on destruction that it is empty, so observers must be removed
  // before the fake goes away.
  base::ObserverList<Observer, /*check_empty=*/true> observers_;
};

class FakeClockSource : public FakeClockBase<ClockSource> {
 public:
  explicit FakeClockSource(base::TimeDelta tick) : FakeClockBase(tick) {}

  // Runs the observers before returning, whether or not the clock was started.
  void Deliver(const std::vector<int64_t>& timestamps) {
    for (Observer& observer : observers_) {
      observer.OnReferenceTimestamps(timestamps);
    }
  }
};

class FakeAdjustableClockSource : public FakeClockBase<AdjustableClockSource> {
 public:
  explicit FakeAdjustableClockSource(base::TimeDelta tick)
      : FakeClockBase(tick) {}

  // Same path as the reference fake, but through the other callback, so one observer registered
  // with both clocks can tell their batches apart.
  void Deliver(const std::vector<int64_t>& timestamps) {
    for (Observer& observer : observers_) {
      observer.OnAdjustingTimestamps(timestamps);
    }
  }

  void AddAdjustmentObserver(AdjustmentObserver* observer) override {
    adjustment_observers_.AddObserver(observer);
  }
  void RemoveAdjustmentObserver(AdjustmentObserver* observer) override {
    adjustment_observers_.RemoveObserver(observer);
  }
  float GetAdjustmentStepPpm() override { return kAdjustmentStepPpm; }
  float GetAdjustmentPpm() override { return ppm; }
  // Every value is kept; observers hear of the changes.
  void SetAdjustment(float value) override {
    // Recorded before the comparison: on a new fake, setting 0, 5 and 5 leaves three entries but
    // notifies once, for the first 5.
    adjustments.push_back(value);
    if (value == ppm) return;
    // Stored before the loop, so an observer that calls GetAdjustmentPpm() reads the new value,
    // and one that sets the same value again stops at the check above.
    ppm = value;
    for (AdjustmentObserver& observer : adjustment_observers_) {
      observer.OnAdjustment(value);
    }
  }
  // Only recorded: SetAdjustment() still stores and notifies during a dry run.
  void SetDryRun(bool value) override { dry_run = value; }

  // Writing this directly skips both the record and the observers.
  float ppm = 0;
  bool dry_run = false;
  std::vector<float> adjustments;

 private:
  base::ObserverList<AdjustmentObserver, /*check_empty=*/true>
      adjustment_observers_;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_TEST_FAKE_CLOCK_SOURCE_H_
