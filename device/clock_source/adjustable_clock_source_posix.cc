#include "device/clock_source/adjustable_clock_source_posix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/logging.h"
#include "base/numerics/safe_conversions.h"
#include "base/strings/string_number_conversions.h"
#include "device/clock_source/log_util.h"

namespace ondrel {
namespace {

// The adjustment file holds a short decimal number.
constexpr int kAdjustmentTextBytes = 16;
// Changes above these are worth a log line; above kAudiblePpm the pitch
// change can be heard.
constexpr float kAudiblePpm = 2930;
constexpr float kLoggedDeltaPpm = 10;
constexpr int kLogEveryN = 10;

std::atomic<int> g_invalid_path_log_counter{0};
std::atomic<int> g_non_finite_log_counter{0};
std::atomic<int> g_limited_log_counter{0};

// The largest trim in whole units: no written count goes beyond
// kMaxAdjustmentPpm.
constexpr int kMaxAdjustmentUnits =
    static_cast<int>(AdjustableClockSource::kMaxAdjustmentPpm /
                     AdjustableClockSource::kAdjustmentStepPpm);

bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace

int ParseClockAdjustment(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && IsAsciiSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Accumulated past the int range only as far as needed to clamp.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int>::max()} + 1;
  int64_t value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    value = std::min(kLimit, value * 10 + (text[pos] - '0'));
  }
  return base::saturated_cast<int>(negative ? -value : value);
}

AdjustableClockSourcePosix::AdjustableClockSourcePosix(
    base::FilePath path, int buffer_size,
    base::TimeDelta expected_tick_interval, base::FilePath adjustment_path)
    : TimestampFileClock(
          std::move(path), buffer_size, expected_tick_interval,
          {"AdjustableClockSourcePosix started reading timestamps.",
           "AdjustableClockSourcePosix not reading timestamps: file path is "
           "not valid : ",
           &Observer::OnAdjustingTimestamps}),
      adjustment_path_(std::move(adjustment_path)),
      adjustment_file_(adjustment_path_, base::File::FLAG_OPEN |
                                             base::File::FLAG_READ |
                                             base::File::FLAG_WRITE) {
  if (!adjustment_file_.IsValid()) {
    LOG(WARNING) << "Clock adjustment file path is not valid : "
                 << adjustment_path_.value();
    return;
  }
  char text[kAdjustmentTextBytes + 1] = {};
  if (adjustment_file_.Read(0, text, kAdjustmentTextBytes) < 0) {
    LOG(ERROR) << "Cannot read clock adjustment: "
               << logging::SystemErrorCodeToString(errno);
    return;
  }
  // The text ends at the first NUL, as a C string would.
  current_adjustment_ = ParseClockAdjustment(std::string_view(text));
}

AdjustableClockSourcePosix::~AdjustableClockSourcePosix() = default;

void AdjustableClockSourcePosix::AddAdjustmentObserver(
    AdjustmentObserver* observer) {
  adjustment_observers_.AddObserver(observer);
}

void AdjustableClockSourcePosix::RemoveAdjustmentObserver(
    AdjustmentObserver* observer) {
  adjustment_observers_.RemoveObserver(observer);
}

float AdjustableClockSourcePosix::GetAdjustmentStepPpm() {
  return kAdjustmentStepPpm;
}

float AdjustableClockSourcePosix::GetAdjustmentPpm() {
  return static_cast<float>(current_adjustment_) * kAdjustmentStepPpm;
}

void AdjustableClockSourcePosix::SetAdjustment(float ppm) {
  if (!adjustment_file_.IsValid()) {
    if (ShouldLogEveryN(&g_invalid_path_log_counter, kLogEveryN)) {
      LOG(WARNING) << "Clock adjustment file path is not valid : "
                   << adjustment_path_.value();
    }
    return;
  }
  // A value that is not a number would make the carried residue one too.
  if (!std::isfinite(ppm)) {
    if (ShouldLogEveryN(&g_non_finite_log_counter, kLogEveryN)) {
      LOG(ERROR) << "Ignoring a clock adjustment of " << ppm << " ppm";
    }
    return;
  }

  // The unit count in single precision, as the hardware step is one.
  const double units = static_cast<double>(ppm / kAdjustmentStepPpm);
  const double wanted = residue_ + units;
  const double nearest = std::round(wanted);  // Halves away from zero.
  int n;
  if (std::fabs(nearest) <= kMaxAdjustmentUnits) {
    n = static_cast<int>(nearest);
    residue_ = wanted - nearest;
  } else {
    // Past the largest trim (possibly an overflow to infinity in single
    // precision): the trim stops at the limit and no fraction is carried,
    // which would only grow. A request at the limit gets here too when the
    // carried fraction rounds it up; only a request past it is logged.
    n = nearest > 0 ? kMaxAdjustmentUnits : -kMaxAdjustmentUnits;
    residue_ = 0;
    if (std::fabs(ppm) > kMaxAdjustmentPpm &&
        ShouldLogEveryN(&g_limited_log_counter, kLogEveryN)) {
      LOG(WARNING) << "Clock adjustment of " << ppm
                   << " ppm is beyond the limit of " << kMaxAdjustmentPpm
                   << " ppm; limited to it";
    }
  }
  if (n == current_adjustment_) return;

  const float old_ppm =
      static_cast<float>(current_adjustment_) * kAdjustmentStepPpm;
  const float new_ppm = static_cast<float>(n) * kAdjustmentStepPpm;
  if (!dry_run_ && !WriteAdjustment(n)) return;
  if (std::fabs(new_ppm) > kAudiblePpm ||
      std::fabs(new_ppm - old_ppm) > kLoggedDeltaPpm || dry_run_) {
    LogAdjustment(old_ppm, new_ppm);
  }
  for (AdjustmentObserver& observer : adjustment_observers_) {
    observer.OnAdjustment(new_ppm);
  }
  current_adjustment_ = n;
}

void AdjustableClockSourcePosix::SetDryRun(bool dry_run) {
  if (dry_run == dry_run_) return;
  LOG(INFO) << "Clock adjustment dry run "
            << (dry_run ? "enabled" : "disabled");
  dry_run_ = dry_run;
}

// static
void AdjustableClockSourcePosix::ResetLogCountersForTesting() {
  g_invalid_path_log_counter = 0;
  g_non_finite_log_counter = 0;
  g_limited_log_counter = 0;
}

bool AdjustableClockSourcePosix::WriteAdjustment(int units) {
  const std::string text = base::NumberToString(units);
  const int size = static_cast<int>(text.size());
  if (adjustment_file_.Write(0, text.data(), size) != size) {
    PLOG(ERROR) << "Cannot write clock adjustment";
    return false;
  }
  if (!adjustment_file_.SetLength(size)) {
    PLOG(ERROR) << "Cannot truncate the clock adjustment file.";
  }
  return true;
}

void AdjustableClockSourcePosix::LogAdjustment(float old_ppm, float new_ppm) {
  const double expected_us = expected_tick_interval().InMicrosecondsF();
  const double predicted_us = expected_us / (new_ppm / 1000000 + 1);
  LOG(INFO) << (dry_run_ ? "[DRY_RUN] " : "") << "new_adjustment=" << new_ppm
            << " ppm, " << "delta=" << std::showpos << (new_ppm - old_ppm)
            << std::noshowpos << " ppm, " << "predicted=" << predicted_us
            << " us (~" << expected_tick_interval().InMicroseconds() << " us)"
            << (std::fabs(new_ppm) > kAudiblePpm ? ", [AUDIBLE PITCH CHANGE]"
                                                 : "");
}

}  // namespace ondrel
