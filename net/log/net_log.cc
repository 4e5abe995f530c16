/*
 * Keeps the list of observers under a lock and mirrors their capture modes in an atomic bit set,
 * so that capture tests need no lock. An event first tests that set, then builds one entry per
 * mode in use and delivers it to the observers of that mode.
 */
#include "net/log/net_log.h"

#include <algorithm>

#include "base/check.h"
#include "base/no_destructor.h"

namespace net {

NetLog::NetLog() = default;

NetLog::~NetLog() = default;

NetLog* NetLog::Get() {
  static base::NoDestructor<NetLog> log;
  return log.get();
}

uint32_t NetLog::NextSourceId() {
  // fetch_add returns the old value, so adding one makes the first identifier 1 and leaves 0 as
  // the invalid one.
  return last_id_.fetch_add(1, std::memory_order_relaxed) + 1;
}

void NetLog::AddObserver(Observer* observer, NetLogCaptureMode mode) {
  base::AutoLock lock(lock_);
  DCHECK(std::none_of(
      observers_.begin(), observers_.end(),
      [&](const ObserverEntry& entry) { return entry.observer == observer; }));
  observers_.push_back({observer, mode});
  UpdateCaptureModes();
}

void NetLog::RemoveObserver(Observer* observer) {
  base::AutoLock lock(lock_);
  std::erase_if(observers_, [&](const ObserverEntry& entry) {
    return entry.observer == observer;
  });
  UpdateCaptureModes();
}

bool NetLog::IsCapturingMode(NetLogCaptureMode mode) const {
  return capture_mode_set_.load(std::memory_order_relaxed) &
         (1u << static_cast<uint32_t>(mode));
}

// Called with the lock held. The set is rebuilt because several observers may share a mode; modes
// 0 and 2 give binary 101.
void NetLog::UpdateCaptureModes() {
  uint32_t set = 0;
  for (const ObserverEntry& entry : observers_) {
    set |= 1u << static_cast<uint32_t>(entry.mode);
  }
  capture_mode_set_.store(set, std::memory_order_relaxed);
}

void NetLog::PutEntry(NetLogEventType type, const NetLogSource& source,
                      NetLogEventPhase phase) {
  if (!IsCapturing()) return;
  PutEntryWithParams(type, source, phase,
                     [](NetLogCaptureMode) { return base::Value::Dict(); });
}

void NetLog::PutEntryWithParams(NetLogEventType type,
                                const NetLogSource& source,
                                NetLogEventPhase phase,
                                const ParamsBuilder& builder) {
  // Taken once, so entries of all modes carry the same time.
  base::TimeTicks now = base::TimeTicks::Now();
  for (uint32_t mode = 0; mode < kNetLogCaptureModeCount; ++mode) {
    auto capture_mode = static_cast<NetLogCaptureMode>(mode);
    if (!IsCapturingMode(capture_mode)) continue;
    // The builder runs before the lock is taken, which then covers just the delivery.
    NetLogEntry entry{type, source, phase, now, builder(capture_mode)};
    base::AutoLock lock(lock_);
    for (const ObserverEntry& observer : observers_) {
      if (observer.mode == capture_mode) observer.observer->OnAddEntry(entry);
    }
  }
}

}  // namespace net
