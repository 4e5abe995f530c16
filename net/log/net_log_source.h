// The identity of an object that writes to the network log.

#ifndef NET_LOG_NET_LOG_SOURCE_H_
#define NET_LOG_NET_LOG_SOURCE_H_

#include <cstdint>

#include "base/time/time.h"
#include "base/values.h"
#include "net/log/net_log_event_type.h"

namespace net {

struct NetLogSource {
  static constexpr uint32_t kInvalidId = 0;

  // Type NONE, the invalid id, and the current time.
  NetLogSource();
  NetLogSource(NetLogSourceType type, uint32_t id,
               base::TimeTicks start_time = base::TimeTicks::Now());

  bool IsValid() const { return id != kInvalidId; }

  // {"source_dependency": {"type": type, "id": id}}.
  base::Value::Dict ToEventParameters() const;

  NetLogSourceType type;
  uint32_t id;
  base::TimeTicks start_time;
};

}  // namespace net

#endif  // NET_LOG_NET_LOG_SOURCE_H_
