/*
 * Wraps Linux and pthread calls that act on the calling thread, so a setting must be made from the
 * thread it is meant for. The name is kept twice: in full in a thread-local string, shortened in
 * the kernel.
 */
#include "base/threading/platform_thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/logging.h"

namespace base {

namespace {
thread_local std::string t_name;

// Priority of real-time audio threads under SCHED_RR.
constexpr int kRealtimeAudioPriority = 8;
}  // namespace

PlatformThreadId PlatformThread::CurrentId() {
  return static_cast<PlatformThreadId>(syscall(SYS_gettid));
}

void PlatformThread::Sleep(TimeDelta duration) {
  timespec ts = duration.ToTimeSpec();
  // A signal ends nanosleep() early and leaves the unslept time in |ts|, so the next round sleeps
  // just the rest.
  while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
  }
}

void PlatformThread::YieldCurrentThread() { sched_yield(); }

void PlatformThread::SetName(const std::string& name) {
  t_name = name;
  // The OS keeps 15 bytes and a terminator.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

// Points into the calling thread's own string, so SetName() or the thread's exit can invalidate
// it.
const char* PlatformThread::GetName() { return t_name.c_str(); }

bool PlatformThread::SetCurrentThreadType(ThreadType type) {
  sched_param param{};
  switch (type) {
    case ThreadType::kRealtimeAudio:
      param.sched_priority = kRealtimeAudioPriority;
      if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
        return true;
      LOG(WARNING) << "real-time priority refused for thread \"" << GetName()
                   << "\"; running at normal priority";
      return false;
    case ThreadType::kDisplayCritical:
    case ThreadType::kBackground:
    case ThreadType::kDefault: {
      // SCHED_OTHER accepts only priority 0, which |param| still holds.
      pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
      const int nice_value = type == ThreadType::kBackground        ? 10
                             : type == ThreadType::kDisplayCritical ? -8
                                                                    : 0;
      // Linux keeps nice values per thread, so PRIO_PROCESS with a thread id changes this thread
      // alone.
      if (setpriority(PRIO_PROCESS, CurrentId(), nice_value) == 0) return true;
      PLOG(WARNING) << "cannot set thread priority to " << nice_value;
      return false;
    }
  }
  return false;
}

}  // namespace base
