// MessageRouter: the dock protocol over the dockd link. It cuts incoming
// bytes into length-delimited DockRequests and hands each to the callback
// registered for its RequestType (answering those nobody handles), sends
// DockResponses and reports each one's fate, and keeps and announces the
// state of the host link.

#ifndef IOT_SERVICES_USB_DOCK_LINK_MESSAGE_ROUTER_H_
#define IOT_SERVICES_USB_DOCK_LINK_MESSAGE_ROUTER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/functional/callback.h"
#include "base/log_rate_limiter.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list_threadsafe.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/metrics/metrics_logger.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "iot_services/usb_dock/link/dockd_connector.h"
#include "iot_services/usb_dock/link/protocol_connection_state.h"
#include "iot_services/usb_dock/link/request_type.h"
#include "protos/common_dock.pb.h"

namespace ondrel {

class MessageRouter {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnConnectionChange(ProtocolConnectionState state,
                                    bool authenticated) = 0;
  };

  using RequestCallback =
      base::RepeatingCallback<void(dock_proto::DockRequest)>;
  using ResponseSentCallback = base::OnceCallback<void(
      const std::string& id, uint64_t sequence_number, bool success)>;

  // A message that has begun must be complete within this time, not
  // counting the time the connector held the tablet's frames back.
  static constexpr base::TimeDelta kPartialMessageTimeout =
      base::TimeDelta::FromMicroseconds(2516589);
  // A response must be acknowledged within this time.
  static constexpr base::TimeDelta kSendTimeout =
      base::TimeDelta::FromSeconds(60);
  // The longest request_id served. Ids are UUIDs (36 characters); a request
  // with a longer one is answered REQUEST_FAILED without an id, as one
  // without an id is: a reply's id must pair it with its request, and a cut
  // id would pair it with another, or none.
  static constexpr size_t kMaxRequestIdLength = 256;
  // How much of an id log lines show; UUIDs whole.
  static constexpr size_t kLoggedIdLength = 64;
  // The responses a time-out names one by one in the log; the rest are
  // counted.
  static constexpr size_t kTimedOutResponsesLogged = 3;

  // Must be created on |connector|'s sequence; neither is owned.
  MessageRouter(DockdConnector* connector, MetricsLogger* metrics_logger);
  MessageRouter(const MessageRouter&) = delete;
  MessageRouter& operator=(const MessageRouter&) = delete;
  virtual ~MessageRouter();

  // Start, Stop, AddRequestCallback and SendResponse may be called from
  // any sequence.
  virtual void Start();
  virtual void Stop();
  virtual void AddRequestCallback(RequestCallback callback, RequestType type);
  // The observer is told on the sequence it was added from; every observer
  // is told the current state again after an addition.
  virtual void AddObserver(Observer* observer);
  virtual void RemoveObserver(Observer* observer);
  // |callback| runs exactly once when the call reaches the router.
  virtual void SendResponse(dock_proto::DockResponse response,
                            ResponseSentCallback callback);

  // Whether a completion should log the failure of its response now. A
  // reset or a time-out fails every pending response at once, and dockd
  // may refuse every frame: the failure lines of every responder and of the
  // router's own replies share one line per kSendFailureLogInterval;
  // |*held_back| is then the number held back since the line before (end
  // the line with base::LogRateLimiter::HeldBack). Any sequence may ask.
  bool ShouldLogSendFailure(size_t* held_back);
  static constexpr base::TimeDelta kSendFailureLogInterval =
      base::TimeDelta::FromSeconds(10);

  // The router's sequence: responders are made there and serve there.
  const base::scoped_refptr<base::SequencedTaskRunner>& task_runner() const {
    return task_runner_;
  }

  ProtocolConnectionState protocol_connection_state_for_testing() const {
    return protocol_connection_state_;
  }
  size_t buffered_bytes_for_testing() const { return receive_buffer_.size(); }
  size_t buffer_capacity_for_testing() const {
    return receive_buffer_.capacity();
  }

 private:
  struct PendingResponse {
    PendingResponse();
    PendingResponse(PendingResponse&&);
    PendingResponse& operator=(PendingResponse&&);
    ~PendingResponse();

    std::string id;
    uint64_t sequence_number = 0;
    base::TimeTicks sent;
    ResponseSentCallback callback;
  };
  // A pending response's {id, sequence number}; the id is a view of the
  // one its PendingResponse holds.
  using ResponseKey = std::pair<std::string_view, uint64_t>;
  using PendingMap = std::map<uint64_t, PendingResponse>;

  void OnDataReceived(std::string data);
  // Returns whether another message may follow in the buffer.
  bool MaybeHandleOneMessageReceived();
  void DropBufferedData();
  // The partial-message timer's task: drops the message begun, unless the
  // connector held frames back meanwhile; then the wait goes on as long.
  void OnPartialMessageTimeout();
  void SendResponseInternal(dock_proto::DockResponse response,
                            ResponseSentCallback callback);
  // The connector's completion of the send numbered |send_number|.
  void OnResponseSent(uint64_t send_number, bool success);
  void CompleteResponse(PendingMap::iterator it, bool success);
  void OnSendTimerCheck();
  void OnDockdConnectionState(HostLinkEvent event);
  bool SetProtocolConnectionState(ProtocolConnectionState next);
  void BroadcastConnectionState();
  void OnHostConnectionStatus(dock_proto::DockRequest request);
  void OnConnectionStatus(dock_proto::DockRequest request);
  // Moves to the state a status request asks for and answers when it
  // changed.
  void ApplyHostConnectionStatus(const dock_proto::DockRequest& request,
                                 int status);
  // Answers a request REQUEST_FAILED with |status| and no id.
  void RefuseRequest(dock_proto::DockRequest request, const char* status);
  // The completion of a reply of the router's own: a failure logs
  // |failure_log| (a constant), the id and the number.
  ResponseSentCallback OwnReplySent(const char* failure_log);
  void OnOwnReplySent(const char* failure_log, const std::string& id,
                      uint64_t sequence_number, bool success);
  void StartConnector();

  std::unordered_map<RequestType, RequestCallback> request_callbacks_;
  // Pending responses by the number of their send, so in the order they
  // were handed to the connector; each keeps its id once.
  PendingMap pending_responses_;
  std::map<ResponseKey, uint64_t> pending_keys_;
  uint64_t next_send_number_ = 0;
  // Set while a time-out fails every pending response: how many it named
  // in the log, and how many it did not.
  size_t timed_out_logged_ = 0;
  std::optional<size_t> timed_out_unlogged_;
  base::OneShotTimer send_timer_;
  base::scoped_refptr<base::ObserverListThreadSafe<Observer>> observers_;
  bool enabled_ = false;
  StreamBuffer receive_buffer_;
  base::OneShotTimer partial_message_timer_;
  // The connector's TimeDataHeld() when the partial-message timer was last
  // armed.
  base::TimeDelta partial_message_held_time_;
  DockdConnector* const connector_;
  ProtocolConnectionState protocol_connection_state_ =
      ProtocolConnectionState::kDisconnected;
  bool authenticated_ = false;
  MetricsLogger* const metrics_logger_;
  base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  // Failures of responses, which a reset or a time-out brings by the
  // thousand: see ShouldLogSendFailure.
  base::LogRateLimiter send_failures_log_{kSendFailureLogInterval};
  base::WeakPtrFactory<MessageRouter> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_MESSAGE_ROUTER_H_
