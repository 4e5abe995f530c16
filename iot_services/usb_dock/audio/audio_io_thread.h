// The process's "AudioIO" thread: an I/O message pump at the real-time
// audio priority, created on first use and kept until the process ends. The
// volume control, the system audio bridge control and the earcon player
// live on it.

#ifndef IOT_SERVICES_USB_DOCK_AUDIO_AUDIO_IO_THREAD_H_
#define IOT_SERVICES_USB_DOCK_AUDIO_AUDIO_IO_THREAD_H_

#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"

namespace ondrel {

// Starts the thread on the first call (from any thread); a thread that
// cannot start stops the process.
base::scoped_refptr<base::SingleThreadTaskRunner> GetAudioIOTaskRunner();

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_AUDIO_AUDIO_IO_THREAD_H_
