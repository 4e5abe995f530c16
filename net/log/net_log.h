// The network event log: objects report begin, end and point events with
// optional parameters, and the log hands them to its observers. With no
// observer attached an event costs one test and builds no parameters.

#ifndef NET_LOG_NET_LOG_H_
#define NET_LOG_NET_LOG_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "base/values.h"
#include "net/log/net_log_event_type.h"
#include "net/log/net_log_source.h"

namespace net {

struct NetLogEntry {
  NetLogEventType type;
  NetLogSource source;
  NetLogEventPhase phase;
  base::TimeTicks time;
  base::Value::Dict params;
};

class NetLog {
 public:
  // Receives entries; called with the log's lock held, so it must not add
  // entries itself.
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnAddEntry(const NetLogEntry& entry) = 0;
  };

  using ParamsBuilder = std::function<base::Value::Dict(NetLogCaptureMode)>;

  NetLog();
  NetLog(const NetLog&) = delete;
  NetLog& operator=(const NetLog&) = delete;
  ~NetLog();

  // The process-wide log that objects use when given none. Nothing attaches
  // an observer to it in this system.
  static NetLog* Get();

  // Identifiers start at 1; may be called on any thread.
  uint32_t NextSourceId();

  void AddObserver(Observer* observer, NetLogCaptureMode mode);
  void RemoveObserver(Observer* observer);

  bool IsCapturing() const {
    return capture_mode_set_.load(std::memory_order_relaxed) != 0;
  }
  bool IsCapturingMode(NetLogCaptureMode mode) const;

  void PutEntry(NetLogEventType type, const NetLogSource& source,
                NetLogEventPhase phase);
  // |builder| runs once per capture mode in use, and not at all when no
  // observer is attached.
  template <typename Builder>
  void PutEntry(NetLogEventType type, const NetLogSource& source,
                NetLogEventPhase phase, const Builder& builder) {
    if (!IsCapturing()) return;
    PutEntryWithParams(type, source, phase, ParamsBuilder(builder));
  }

 private:
  struct ObserverEntry {
    Observer* observer;
    NetLogCaptureMode mode;
  };

  void PutEntryWithParams(NetLogEventType type, const NetLogSource& source,
                          NetLogEventPhase phase, const ParamsBuilder& builder);
  void UpdateCaptureModes();

  std::atomic<uint32_t> last_id_{0};
  std::atomic<uint32_t> capture_mode_set_{0};
  base::Lock lock_;
  std::vector<ObserverEntry> observers_;
};

}  // namespace net

#endif  // NET_LOG_NET_LOG_H_
