// PlatformThread: facts about, and settings of, the calling OS thread.
//
// Sleep() always uses the real clock (never mock time). SetName() makes the
// name visible to the OS (truncated to 15 bytes there). A thread type above
// kDefault is best effort: when the system refuses it the call logs a
// warning, returns false and the thread keeps running at normal priority.

#ifndef BASE_THREADING_PLATFORM_THREAD_H_
#define BASE_THREADING_PLATFORM_THREAD_H_

#include <sys/types.h>

#include <string>

#include "base/time/time.h"

namespace base {

using PlatformThreadId = pid_t;

enum class ThreadType {
  kBackground,
  kDefault,
  kDisplayCritical,
  kRealtimeAudio,  // SCHED_RR when permitted.
};

class PlatformThread {
 public:
  PlatformThread() = delete;

  static PlatformThreadId CurrentId();
  static void Sleep(TimeDelta duration);
  static void YieldCurrentThread();
  static void SetName(const std::string& name);
  static const char* GetName();
  static bool SetCurrentThreadType(ThreadType type);
};

}  // namespace base

#endif  // BASE_THREADING_PLATFORM_THREAD_H_
