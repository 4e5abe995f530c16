// DockdConnectorImpl: the connector over dockd's SOCK_SEQPACKET socket.
// A small state machine drives it: connect, read packets while connected,
// queue frames while the socket pushes back, and reconnect after any
// failure: at once after a connection that worked (it carried a whole
// request, or an Ack for a frame that awaited one, or lasted 5 s), else
// backing off (base::ReconnectBackoff: 100 ms doubling to 5 s).
//
// What dockd can make the dock keep is bounded. While the sends that wait
// to be written or acknowledged hold more than kMaxPendingSendBytes, or
// while the socket pushes back, the connector takes no new work from
// dockd: it still reads acknowledgements, but holds data and link status
// frames (kMaxHeldBytes of them, then it stops reading) until dockd has
// caught up.

#ifndef IOT_SERVICES_USB_DOCK_LINK_DOCKD_CONNECTOR_IMPL_H_
#define IOT_SERVICES_USB_DOCK_LINK_DOCKD_CONNECTOR_IMPL_H_

#include <sys/uio.h>

#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/scoped_file.h"
#include "base/functional/callback.h"
#include "base/log_rate_limiter.h"
#include "base/memory/weak_ptr.h"
#include "base/reconnect_backoff.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/usb_dock/link/ack_tracker.h"
#include "iot_services/usb_dock/link/dockd_connector.h"
#include "iot_services/usb_dock/link/dockd_frame.h"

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

  // The bytes that sends may keep waiting for dockd before the dock stops
  // taking new requests: a few of the largest messages the dock sends (a
  // crash report's chunk is just under 1 MiB).
  static constexpr size_t kMaxPendingSendBytes = 2 << 20;
  // What a send keeps beside its bytes, counted against the limit above:
  // its record here, the router's entry and the completions (about 500
  // bytes for a small reply).
  static constexpr size_t kSendOverheadBytes = 512;
  // Data and link status frames read while the dock takes no new work:
  // their payloads (data frames in a row share an entry), and what each
  // entry costs beside them. Requests cost little until they are handled;
  // the room lets the answers dockd sends behind a burst of them through.
  static constexpr size_t kMaxHeldBytes = 1 << 20;
  static constexpr size_t kHeldPacketOverheadBytes = 64;
  // Connects a new SOCK_SEQPACKET socket to |path|; invalid (logged) when
  // nothing listens there. Bind it as the socket factory to reach a dockd
  // at another path.
  static base::ScopedFD ConnectToSocketAt(const std::string& path);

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
  void MarkConnectionWorking() override;
  base::TimeDelta TimeDataHeld() const override;

  State state_for_testing() const { return state_; }
  size_t queued_frames_for_testing() const { return write_queue_.size(); }
  size_t held_packets_for_testing() const { return held_.size(); }
  size_t held_bytes_for_testing() const { return held_bytes_; }
  size_t pending_send_bytes_for_testing() const {
    return ack_tracker_.pending_bytes();
  }
  void set_next_sequence_for_testing(uint16_t sequence) {
    next_sequence_ = sequence;
  }
  void set_max_pending_send_bytes_for_testing(size_t bytes) {
    max_pending_send_bytes_ = bytes;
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

  // Data (frames in a row, up to a frame's payload) or a link status frame
  // held while the dock takes no new work.
  struct HeldPacket {
    DockdFrameType type;
    std::string payload;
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
  // Hands a data or link status frame on.
  void Deliver(DockdFrameType type, std::string_view payload);
  // The u16 value of a LinkStatus, Ack or Nack frame; nothing (logged) when
  // the payload is too short.
  std::optional<uint16_t> StatusValue(std::string_view payload);
  // Whether frames from dockd may be handed on now.
  bool TakesNewWork() const;
  void Hold(DockdFrameType type, std::string_view payload);
  // Takes the first held entry off, ending the hold with the last one.
  HeldPacket TakeHeld();
  void ClearHeld();
  // Hands held frames on while the dock takes new work, then reads again
  // if it stopped.
  void ReleaseHeld();
  void StartReading();
  void LogMalformedOnce(Malformed kind, const char* text);
  void Reset();

  base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  SocketFactory socket_factory_;
  DataCallback data_callback_;
  ConnectionCallback connection_callback_;
  State state_ = State::kInit;
  base::ReconnectBackoff backoff_;
  base::OneShotTimer retry_timer_;
  base::ScopedFD socket_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> read_watcher_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> write_watcher_;
  uint16_t next_sequence_ = 1;
  AckTracker ack_tracker_;
  std::deque<std::string> write_queue_;
  size_t max_pending_send_bytes_ = kMaxPendingSendBytes;
  std::deque<HeldPacket> held_;
  size_t held_bytes_ = 0;
  // Time frames were held in holds that ended, and when the current one
  // (while |held_| is not empty) began.
  base::TimeDelta past_holds_;
  base::TimeTicks hold_began_;
  // Sends refused because the frame numbers ran out, each of which resets
  // the link.
  base::LogRateLimiter numbers_ran_out_log_{base::TimeDelta::FromSeconds(10)};
  std::bitset<static_cast<size_t>(Malformed::kCount)> malformed_logged_;
  base::WeakPtrFactory<DockdConnectorImpl> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_DOCKD_CONNECTOR_IMPL_H_
