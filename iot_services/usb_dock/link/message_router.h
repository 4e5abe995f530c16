// MessageRouter: the dock protocol over the dockd link. It cuts incoming
// bytes into length-delimited DockRequests and hands each to the callback
// registered for its RequestType (answering those nobody handles), sends
// DockResponses and reports each one's fate, and keeps and announces the
// state of the host link.

#ifndef IOT_SERVICES_USB_DOCK_LINK_MESSAGE_ROUTER_H_
#define IOT_SERVICES_USB_DOCK_LINK_MESSAGE_ROUTER_H_

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/functional/callback.h"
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

  // A message that has begun must be complete within this time.
  static constexpr base::TimeDelta kPartialMessageTimeout =
      base::TimeDelta::FromMicroseconds(2516589);
  // A response must be acknowledged within this time.
  static constexpr base::TimeDelta kSendTimeout =
      base::TimeDelta::FromSeconds(60);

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
  using ResponseKey = std::pair<std::string, uint64_t>;
  struct SendTime {
    ResponseKey key;
    base::TimeTicks sent;
  };

  void OnDataReceived(std::string data);
  // Returns whether another message may follow in the buffer.
  bool MaybeHandleOneMessageReceived();
  void DropBufferedData();
  void SendResponseInternal(dock_proto::DockResponse response,
                            ResponseSentCallback callback);
  void OnResponseSent(const std::string& id, uint64_t sequence_number,
                      bool success);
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
  static void OnCannotHandleResponseSent(const std::string& id,
                                         uint64_t sequence_number,
                                         bool success);
  static void OnHostConnectionStatusResponseSent(const std::string& id,
                                                 uint64_t sequence_number,
                                                 bool success);
  void StartConnector();

  std::unordered_map<RequestType, RequestCallback> request_callbacks_;
  std::map<ResponseKey, ResponseSentCallback> pending_responses_;
  std::list<SendTime> send_times_;
  base::OneShotTimer send_timer_;
  base::scoped_refptr<base::ObserverListThreadSafe<Observer>> observers_;
  bool enabled_ = false;
  StreamBuffer receive_buffer_;
  base::OneShotTimer partial_message_timer_;
  DockdConnector* const connector_;
  ProtocolConnectionState protocol_connection_state_ =
      ProtocolConnectionState::kDisconnected;
  bool authenticated_ = false;
  MetricsLogger* const metrics_logger_;
  base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  base::WeakPtrFactory<MessageRouter> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_MESSAGE_ROUTER_H_
