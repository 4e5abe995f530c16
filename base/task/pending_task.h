// A task waiting in a queue, with what orders it.

#ifndef BASE_TASK_PENDING_TASK_H_
#define BASE_TASK_PENDING_TASK_H_

#include <cstdint>

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/time/time.h"

namespace base {

struct PendingTask {
  Location posted_from;
  OnceClosure task;
  // When a delayed task is due; null for an immediate task.
  TimeTicks run_time;
  // Posting order within the queue; breaks ties between equal times.
  uint64_t sequence_num = 0;

  // Heap order: the earliest due first, then the first posted.
  bool operator>(const PendingTask& o) const {
    if (run_time != o.run_time) return run_time > o.run_time;
    return sequence_num > o.sequence_num;
  }
};

}  // namespace base

#endif  // BASE_TASK_PENDING_TASK_H_
