// Accepts clients on the broker's listening socket and hands each one an
// invitation whose pipe 0 is its ExternalConnector.
#ifndef EXTERNAL_MOJO_BROKER_READ_WATCHER_H_
#define EXTERNAL_MOJO_BROKER_READ_WATCHER_H_

#include "base/log_rate_limiter.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_pump_libevent.h"
#include "base/time/time.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "mojo/public/cpp/platform/platform_handle.h"

namespace ondrel {

class ExternalMojoBroker::ReadWatcher
    : public base::MessagePumpLibevent::FdWatcher {
 public:
  // How long accepting pauses when the process is out of descriptors.
  static constexpr base::TimeDelta kAcceptBackoff =
      base::TimeDelta::FromMilliseconds(500);

  ReadWatcher(ConnectorImpl* connector, mojo::PlatformHandle listener);
  ReadWatcher(const ReadWatcher&) = delete;
  ReadWatcher& operator=(const ReadWatcher&) = delete;
  ~ReadWatcher() override;

  bool is_listening() const { return listener_.is_valid(); }

  // base::MessagePumpLibevent::FdWatcher:
  void OnFileCanReadWithoutBlocking(int fd) override;
  void OnFileCanWriteWithoutBlocking(int fd) override {}

 private:
  void StartWatching();

  ConnectorImpl* const connector_;
  mojo::PlatformHandle listener_;
  base::MessagePumpLibevent::FdWatchController controller_;
  base::LogRateLimiter unknown_process_log_{base::TimeDelta::FromSeconds(10)};
  bool warned_no_pidfd_ = false;
  base::WeakPtrFactory<ReadWatcher> weak_factory_{this};
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_BROKER_READ_WATCHER_H_
