// DockdConnectorImpl: the connector over dockd's SOCK_SEQPACKET socket.
// A small state machine drives it: connect (with a Fibonacci back-off
// between failed attempts), read packets while connected, queue frames
// while the socket pushes back, and reconnect after any failure.

#ifndef IOT_SERVICES_USB_DOCK_LINK_DOCKD_CONNECTOR_IMPL_H_
#define IOT_SERVICES_USB_DOCK_LINK_DOCKD_CONNECTOR_IMPL_H_

#include <sys/uio.h>

#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/scoped_file.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/usb_dock/link/ack_tracker.h"
#include "iot_services/usb_dock/link/dockd_connector.h"

namespace ondrel {

inline constexpr char kDockdSocketPath[] = "/dev/socket/dockd";

class DockdConnectorImpl : public DockdConnector {
 public:
  enum class State {
    kInit = 0,
    kDisconnected = 1,
    kConnected = 2,
    kWriteBlocked = 3,
  };
  enum class Event {
    kStart = 0,
    kStop = 1,
    kConnectSuccess = 2,
    kConnectFailed = 3,
    kWriteBufferFull = 4,
    kEof = 5,
    kCanWrite = 6,
    kException = 7,
  };
  enum class Transition {
    kNone = 0,
    kScheduleRetry = 1,
    kEnableCanReadEvent = 2,
    kEnableCanWriteEvent = 3,
    kDisableCanWriteEvent = 4,
    kExceptionToDisconnected = 5,
    kHaltAndCatchFire = 6,
  };

  // Returns a connected socket descriptor, or an invalid one on failure.
  using SocketFactory = base::RepeatingCallback<base::ScopedFD()>;

  static const char* StateName(State state);
  static const char* EventName(Event event);
  static const char* TransitionName(Transition transition);
  // Connects a new SOCK_SEQPACKET socket to |path|; invalid (logged) when
  // nothing listens there. Bind it as the socket factory to reach a dockd
  // at another path.
  static base::ScopedFD ConnectToSocketAt(const std::string& path);
  // The delay before the next attempt after |retry_count| failures in a row.
  static base::TimeDelta RetryDelay(int retry_count);

  // Connects to dockd's socket at kDockdSocketPath.
  DockdConnectorImpl();
  // Connects through |socket_factory| instead (a socket pair in tests, a
  // socket at another path for runs against a stand-in dockd).
  explicit DockdConnectorImpl(SocketFactory socket_factory);
  DockdConnectorImpl(const DockdConnectorImpl&) = delete;
  DockdConnectorImpl& operator=(const DockdConnectorImpl&) = delete;
  ~DockdConnectorImpl() override;

  // DockdConnector:
  bool CalledOnValidSequence() const override;
  void Start(DataCallback data_callback,
             ConnectionCallback connection_callback) override;
  void Stop() override;
  void Send(std::string data, SendDoneCallback done) override;

  State state_for_testing() const { return state_; }
  int retry_count_for_testing() const { return retry_count_; }
  size_t queued_frames_for_testing() const { return write_queue_.size(); }
  void set_next_sequence_for_testing(uint16_t sequence) {
    next_sequence_ = sequence;
  }

 private:
  // Kinds of malformed packets, each logged once per connection.
  enum class Malformed {
    kShortPacket,
    kLengthBeyondPacket,
    kShortPayload,
    kAckNotPending,
    kNackNotPending,
    kCount,
  };

  void HandleEvent(Event event);
  void RunTransition(Transition transition);
  void TransitionScheduleRetry();
  void Connect();
  int ConnectSocketAtPath();
  // Returns the payload bytes written and the sequence number used, or -1.
  int WriteFrame(const char* payload, size_t length, uint16_t* sequence);
  ssize_t Write(const iovec* buffers, int count);
  void OnCanRead();
  void OnCanWrite();
  void HandlePacket(const uint8_t* bytes, size_t count);
  void LogMalformedOnce(Malformed kind, const char* text);
  void Reset();

  base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  SocketFactory socket_factory_;
  DataCallback data_callback_;
  ConnectionCallback connection_callback_;
  State state_ = State::kInit;
  int32_t retry_count_ = 0;
  base::OneShotTimer retry_timer_;
  base::ScopedFD socket_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> read_watcher_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> write_watcher_;
  uint16_t next_sequence_ = 1;
  AckTracker ack_tracker_;
  std::deque<std::string> write_queue_;
  std::bitset<static_cast<size_t>(Malformed::kCount)> malformed_logged_;
  base::WeakPtrFactory<DockdConnectorImpl> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_DOCKD_CONNECTOR_IMPL_H_
