// Receives kernel uevents from a netlink socket, keeps only well-formed
// ones from the expected sender uid, and hands them to one delegate. Lives
// on a sequence that can watch file descriptors.

#ifndef IOT_SERVICES_COMMON_UEVENT_MONITOR_H_
#define IOT_SERVICES_COMMON_UEVENT_MONITOR_H_

#include <sys/types.h>

#include <cstddef>
#include <memory>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/scoped_file.h"
#include "base/memory/weak_ptr.h"

namespace ondrel {

class UeventMonitor {
 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // |data| is valid during the call only. The delegate may destroy the
    // monitor from here.
    virtual void OnUevent(const char* data, size_t length) = 0;
  };

  // Opens the kernel's uevent socket and accepts messages from root. A
  // monitor whose socket could not be set up stays silent.
  static std::unique_ptr<UeventMonitor> Create(Delegate* delegate);
  // Watches |socket| and accepts messages from |uid|.
  static std::unique_ptr<UeventMonitor> CreateForTesting(Delegate* delegate,
                                                         base::ScopedFD socket,
                                                         uid_t uid);

  UeventMonitor(const UeventMonitor&) = delete;
  UeventMonitor& operator=(const UeventMonitor&) = delete;
  ~UeventMonitor();

 private:
  UeventMonitor();

  void Start(base::ScopedFD socket, Delegate* delegate, uid_t expected_uid);
  void OnSocketReadable();

  base::ScopedFD socket_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> watch_;
  Delegate* delegate_ = nullptr;
  uid_t expected_uid_ = 0;
  base::WeakPtrFactory<UeventMonitor> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_COMMON_UEVENT_MONITOR_H_
