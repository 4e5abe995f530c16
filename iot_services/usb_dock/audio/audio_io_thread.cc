#include "iot_services/usb_dock/audio/audio_io_thread.h"

#include "base/check.h"
#include "base/threading/thread.h"

namespace ondrel {
namespace {

base::Thread* StartAudioIOThread() {
  // Never destroyed: it serves until the process ends.
  auto* thread = new base::Thread("AudioIO");
  base::Thread::Options options(base::MessagePumpType::IO, 0);
  options.thread_type = base::ThreadType::kRealtimeAudio;
  CHECK(thread->StartWithOptions(options)) << "Cannot start the AudioIO thread";
  return thread;
}

}  // namespace

base::scoped_refptr<base::SingleThreadTaskRunner> GetAudioIOTaskRunner() {
  // Made once, under the language's thread-safe static initialisation.
  static base::Thread* const thread = StartAudioIOThread();
  return thread->task_runner();
}

}  // namespace ondrel
