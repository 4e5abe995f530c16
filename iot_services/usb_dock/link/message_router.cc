/*
 * Sits between the connector's byte stream and the code that serves requests. Received bytes
 * gather in a buffer, are cut into requests there and go to the callback found by type; responses
 * go the other way and stay in a pending map until the connector completes them or a time-out
 * fails them. Link events and the host's status requests drive one state machine, whose changes
 * are broadcast to observers. The state has no lock: public calls that touch it hop to the
 * router's sequence first, and the connector must call back there too.
 */
#include "iot_services/usb_dock/link/message_router.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"
#include "base/strings/string_number_conversions.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "iot_services/usb_dock/link/protobuf_log_bridge.h"
#include "iot_services/usb_dock/link/vendor_request_unpack.h"
#include "protos/dovrel_dock.pb.h"

namespace ondrel {
namespace {

using State = ProtocolConnectionState;

constexpr char kConnectedEvent[] = "Quillo.Platform.Usb.Connected";
constexpr char kDisconnectedEvent[] = "Quillo.Platform.Usb.Disconnected";
// Start registers the router's own two handlers under these numbers. They must equal what
// RequestTypeFromDovrelDockRequest returns for the two messages, since a vendor request is looked
// up by its inner type.
constexpr RequestType kHostConnectionStatusType = 18;
constexpr RequestType kConnectionStatusType = 19;
// What a failed reply of the router's own logs, before the id.
constexpr char kCannotHandleReplyFailed[] =
    "Sending cannot-handle-request reponse. id=";
constexpr char kHostConnectionStatusReplyFailed[] =
    "Sending HostConnectionStatus reponse. id=";

// The transition table: whether |next| may follow |current|. No state may follow itself, so a
// repeated event or status changes nothing and is not broadcast. A suspended state is entered only
// from its own listening state, which lets a resumed link go back to exactly that one.
bool AllowedFrom(State next, State current) {
  switch (next) {
    case State::kDisconnected:
      return current == State::kConnected;
    case State::kConnected:
      return current == State::kDisconnected ||
             current == State::kSuspendedFromListening ||
             current == State::kSuspendedFromListeningAndInternet;
    case State::kListening:
      return current == State::kConnected ||
             current == State::kListeningAndInternet ||
             current == State::kSuspendedFromListening;
    case State::kListeningAndInternet:
      return current == State::kConnected || current == State::kListening ||
             current == State::kSuspendedFromListeningAndInternet;
    case State::kSuspendedFromListening:
      return current == State::kListening;
    case State::kSuspendedFromListeningAndInternet:
      return current == State::kListeningAndInternet;
  }
  // Reached by a value that has no case above; such a move is refused.
  return false;
}

}  // namespace

// Entries can be moved but not copied, because the callback they hold can run only once.
MessageRouter::PendingResponse::PendingResponse() = default;
MessageRouter::PendingResponse::PendingResponse(PendingResponse&&) = default;
MessageRouter::PendingResponse& MessageRouter::PendingResponse::operator=(
    PendingResponse&&) = default;
MessageRouter::PendingResponse::~PendingResponse() = default;

MessageRouter::MessageRouter(DockdConnector* connector,
                             MetricsLogger* metrics_logger)
    : observers_(base::MakeRefCounted<base::ObserverListThreadSafe<Observer>>()),
      connector_(connector),
      metrics_logger_(metrics_logger),
      task_runner_(base::SequencedTaskRunner::GetCurrentDefault()) {
  // The constructor takes the current sequence as the router's own. Later calls into the connector
  // are made from that sequence without a further hop, so it has to be the connector's as well.
  CHECK(connector_->CalledOnValidSequence());
  RouteProtobufLogsToLogging();
}

MessageRouter::~MessageRouter() {
  // Sends still in flight complete while the router is intact.
  connector_->Stop();
}

void MessageRouter::Start() {
  if (!task_runner_->RunsTasksInCurrentSequence()) {
    // The weak pointer turns the posted task into a no-op if the router is destroyed before it
    // runs.
    task_runner_->PostTask(FROM_HERE, base::BindOnce(&MessageRouter::Start,
                                                     weak_factory_.GetWeakPtr()));
    return;
  }
  StartConnector();
  enabled_ = true;
  BroadcastConnectionState();
  // The router's own handlers go through the same map as everyone else's, so the receive path
  // needs no special case for status requests.
  AddRequestCallback(base::BindRepeating(&MessageRouter::OnHostConnectionStatus,
                                         weak_factory_.GetWeakPtr()),
                     kHostConnectionStatusType);
  AddRequestCallback(base::BindRepeating(&MessageRouter::OnConnectionStatus,
                                         weak_factory_.GetWeakPtr()),
                     kConnectionStatusType);
  LOG(INFO) << "MessageRouter enabled";
}

// Shared by Start and by the reset after a send time-out, which needs the connector running again
// but nothing else of Start.
void MessageRouter::StartConnector() {
  // The connector runs these synchronously and is stopped in the
  // destructor before anything else goes away.
  connector_->Start(base::BindRepeating(&MessageRouter::OnDataReceived,
                                        base::Unretained(this)),
                    base::BindRepeating(&MessageRouter::OnDockdConnectionState,
                                        base::Unretained(this)));
}

void MessageRouter::Stop() {
  if (!task_runner_->RunsTasksInCurrentSequence()) {
    task_runner_->PostTask(FROM_HERE, base::BindOnce(&MessageRouter::Stop,
                                                     weak_factory_.GetWeakPtr()));
    return;
  }
  LOG(INFO) << "MessageRouter disabled";
  // Cleared before the connector stops: stopping fails the sends in flight, and a completion
  // callback that answers by sending again is then refused instead of adding a new pending
  // response.
  enabled_ = false;
  SetProtocolConnectionState(State::kDisconnected);
  partial_message_timer_.Stop();
  connector_->Stop();
  // The keys hold views of the ids inside pending_responses_, so they have to go before the
  // strings they point to.
  pending_keys_.clear();
  pending_responses_.clear();
  send_timer_.Stop();
  receive_buffer_.Clear();
  BroadcastConnectionState();
}

void MessageRouter::AddRequestCallback(RequestCallback callback,
                                       RequestType type) {
  if (!task_runner_->RunsTasksInCurrentSequence()) {
    task_runner_->PostTask(
        FROM_HERE, base::BindOnce(&MessageRouter::AddRequestCallback,
                                  weak_factory_.GetWeakPtr(),
                                  std::move(callback), type));
    return;
  }
  // The callback is passed as an lvalue, so the map gets a copy and the local one is still whole
  // if the type turns out to be taken. In that case the newer callback replaces the older.
  auto [it, inserted] = request_callbacks_.try_emplace(type, callback);
  if (!inserted) {
    LOG(ERROR) << "Callback for this request type already exists.";
    it->second = std::move(callback);
  }
}

void MessageRouter::AddObserver(Observer* observer) {
  observers_->AddObserver(observer);
  // Posted even when the caller is already on the router's sequence, because the state may be read
  // only there. This is how a new observer learns the current state without waiting for a change.
  task_runner_->PostTask(
      FROM_HERE, base::BindOnce(&MessageRouter::BroadcastConnectionState,
                                weak_factory_.GetWeakPtr()));
}

void MessageRouter::RemoveObserver(Observer* observer) {
  observers_->RemoveObserver(observer);
}

void MessageRouter::SendResponse(dock_proto::DockResponse response,
                                 ResponseSentCallback callback) {
  if (!task_runner_->RunsTasksInCurrentSequence()) {
    // Posts the internal method directly, as the task will already be on the right sequence. If
    // the router is gone by then, |callback| is destroyed without having run.
    task_runner_->PostTask(
        FROM_HERE, base::BindOnce(&MessageRouter::SendResponseInternal,
                                  weak_factory_.GetWeakPtr(),
                                  std::move(response), std::move(callback)));
    return;
  }
  SendResponseInternal(std::move(response), std::move(callback));
}

void MessageRouter::OnDataReceived(std::string data) {
  if (!enabled_) {
    LOG(INFO) << "Dropping data when not enabled.";
    return;
  }
  receive_buffer_.Append(std::move(data));
  // A request callback may destroy the router. The loop tests |self| before it touches the buffer,
  // which is a member. A callback that calls Stop ends the loop too, since Stop empties the
  // buffer.
  base::WeakPtr<MessageRouter> self = weak_factory_.GetWeakPtr();
  while (self && !receive_buffer_.empty() && MaybeHandleOneMessageReceived()) {
  }
}

// Takes at most one message off the front of the buffer. True means the caller should look again,
// also after a drop or a refusal; false means that more bytes are needed, the delimiter was
// invalid or the router is gone.
bool MessageRouter::MaybeHandleOneMessageReceived() {
  const std::optional<LengthPrefix> prefix =
      DecodeLengthPrefix(receive_buffer_.view());
  if (!prefix) {
    // With fewer bytes than the longest prefix, the rest of it may still be on its way. With that
    // many and still no decoded prefix, more bytes cannot help.
    if (receive_buffer_.size() >= kMaxLengthPrefixSize) {
      LOG(INFO) << "Invalid delimiter.";
      partial_message_timer_.Stop();
      DropBufferedData();
    }
    return false;
  }
  const uint64_t message_size = prefix->message_size();
  // message_size counts the prefix as well as the body, and a message of exactly the limit is
  // already too large. Whatever else is buffered goes with it; the true returned here ends the
  // caller's loop because the buffer is empty.
  if (message_size >= kMaxDockMessageSize) {
    LOG(WARNING) << "Message too large. Drop the messae.";
    DropBufferedData();
    return true;
  }
  if (receive_buffer_.size() < message_size) {
    // Below the limit checked above.
    receive_buffer_.Reserve(message_size);
    // Armed once per message: further fragments do not restart the timer, so a host that trickles
    // bytes cannot stretch the wait.
    if (!partial_message_timer_.IsRunning()) {
      // The baseline for OnPartialMessageTimeout, which grants extra time only for holding that
      // happens after this point.
      partial_message_held_time_ = connector_->TimeDataHeld();
      partial_message_timer_.Start(
          FROM_HERE, kPartialMessageTimeout,
          base::BindOnce(&MessageRouter::OnPartialMessageTimeout,
                         base::Unretained(this)));
    }
    return false;
  }
  // Whatever follows in the buffer is a new message and gets a full wait of its own.
  partial_message_timer_.Stop();
  dock_proto::DockRequest request;
  const bool parsed = request.ParseFromArray(
      receive_buffer_.view().data() + prefix->prefix_size,
      static_cast<int>(prefix->length));
  // Done after parsing, which reads straight from the buffer, and before any callback runs, so
  // that a handled message cannot be seen twice.
  receive_buffer_.Consume(message_size);
  if (!parsed) {
    LOG(ERROR) << "Message stream is corrupted. Dropping buffered data.";
    // A length-delimited stream has no marker to find the next message by, so after a bad body the
    // position of the following prefix cannot be relied on.
    DropBufferedData();
    return true;
  }

  if (request.request_id().empty()) {
    LOG(WARNING) << "DockRequest.request_id is missing. REQUEST_FAILED.";
    // Only this request is refused. The stream itself is intact, so the messages behind it are
    // still served.
    RefuseRequest(std::move(request), "DockRequest is missing request_id field");
    return true;
  }
  if (request.request_id().size() > kMaxRequestIdLength) {
    LOG(WARNING) << "DockRequest.request_id is too long: "
                 << base::EscapeForLog(request.request_id(), kLoggedIdLength)
                 << ", at most " << kMaxRequestIdLength
                 << " bytes. REQUEST_FAILED.";
    RefuseRequest(std::move(request),
                  "DockRequest request_id field is too long");
    return true;
  }
  // A request the dock serves: dockd speaks the protocol, and the next
  // reconnection after this connection goes out at once.
  connector_->MarkConnectionWorking();

  // The outer case gives the type of a plain request. A vendor request is a wrapper, so its type
  // is replaced below by that of the message inside.
  RequestType type = RequestTypeFromDockRequest(request.request_case());
  if (request.has_vendor_request()) {
    dock_proto::DovrelDockRequest vendor_request;
    // Only the case is wanted: an OTA payload stays in the request.
    std::optional<PayloadSpan> payload;
    // A failed unpack may leave a half-filled message: its case means
    // nothing then.
    if (UnpackVendorRequest(request.vendor_request(), &vendor_request,
                            &payload)) {
      type = RequestTypeFromDovrelDockRequest(vendor_request.request_case());
    } else {
      LOG(WARNING) << "Dovrel dock request not found in request #"
                   << base::EscapeForLog(request.request_id(), kLoggedIdLength);
      // Type 0 goes through the same lookup as any other: with no callback registered for it, the
      // host gets REQUEST_FAILED.
      type = 0;
    }
  }

  // Built before the request is moved into the callback, since it is logged again afterwards.
  const std::string description =
      "Host request #" +
      base::EscapeForLog(request.request_id(), kLoggedIdLength) + " seq#" +
      base::NumberToString(request.sequence_number()) +
      " with type:" + base::NumberToString(type);
  auto it = request_callbacks_.find(type);
  if (it == request_callbacks_.end()) {
    LOG(INFO) << description << " cannot be handled.";
    dock_proto::DockResponse response =
        CreateDockResponse(request, dock_proto::REQUEST_FAILED);
    response.set_status_message("Dock cannot handle this type of request.");
    SendResponse(std::move(response),
                 OwnReplySent(kCannotHandleReplyFailed));
    return true;
  }
  // The callback may answer, stop or add callbacks at once.
  RequestCallback callback = it->second;
  base::WeakPtr<MessageRouter> self = weak_factory_.GetWeakPtr();
  callback.Run(std::move(request));
  LOG(INFO) << description << " is being handled.";
  // False when the callback destroyed the router; members must not be touched after that.
  return static_cast<bool>(self);
}

void MessageRouter::OnPartialMessageTimeout() {
  // While the dock's own writes were blocked, or its sends waited beyond
  // their limit, the connector held the rest of the message back: that
  // time was the dock's, not the tablet's.
  const base::TimeDelta held = connector_->TimeDataHeld();
  // Time held since the last arming is given back. If the total was 1 s at arming and is 1.5 s
  // now, the timer runs for another 0.5 s with 1.5 s as its new baseline. The message is dropped
  // once a wait passes with no new holding.
  if (held > partial_message_held_time_) {
    const base::TimeDelta extension = held - partial_message_held_time_;
    partial_message_held_time_ = held;
    partial_message_timer_.Start(
        FROM_HERE, extension,
        base::BindOnce(&MessageRouter::OnPartialMessageTimeout,
                       base::Unretained(this)));
    return;
  }
  DropBufferedData();
}

void MessageRouter::DropBufferedData() {
  const std::optional<LengthPrefix> prefix =
      DecodeLengthPrefix(receive_buffer_.view());
  LOG(INFO) << "Drop buffered data on timeout or corruption. buffered="
            << receive_buffer_.size()
            << ", min_size=" << (prefix ? prefix->message_size() : 0);
  receive_buffer_.Clear();
  // The timer guards a partial message that no longer exists; left
  // running it would cut short the next message's wait.
  partial_message_timer_.Stop();
}

void MessageRouter::RefuseRequest(dock_proto::DockRequest request,
                                  const char* status) {
  // Cleared before the response is built from the request, so that the reply carries no id, not
  // even one that was too long.
  request.clear_request_id();
  dock_proto::DockResponse response =
      CreateDockResponse(request, dock_proto::REQUEST_FAILED);
  response.set_status_message(status);
  SendResponseInternal(
      std::move(response),
      OwnReplySent(kCannotHandleReplyFailed));
}

// Either refuses the response, running |callback| with false before returning, or records it as
// pending and hands its bytes to the connector. Refusals cover a disabled router, a disconnected
// host and an id and sequence number already in flight. The suspended states are not refused.
void MessageRouter::SendResponseInternal(dock_proto::DockResponse response,
                                         ResponseSentCallback callback) {
  const uint64_t sequence_number = response.sequence_number();
  const char* refusal = nullptr;
  if (!enabled_) {
    refusal = "MessageRouter is disabled, dropping a DockResponse.";
  } else if (protocol_connection_state_ == State::kDisconnected) {
    refusal = "Host is disconnected, dropping a DockResponse.";
  } else if (pending_keys_.count(ResponseKey(response.id(), sequence_number))) {
    refusal = "Callback already set for this id/sequence_number.";
  }
  if (refusal) {
    LOG(INFO) << refusal << " id="
              << base::EscapeForLog(response.id(), kLoggedIdLength)
              << ", sequence_number=" << sequence_number;
    std::move(callback).Run(response.id(), sequence_number, false);
    return;
  }

  // Numbers only grow, so the map's order is the order of sending and begin() is the oldest
  // response. The time-out check relies on this.
  const uint64_t send_number = next_send_number_++;
  PendingResponse& pending = pending_responses_[send_number];
  pending.id = response.id();
  pending.sequence_number = sequence_number;
  pending.sent = base::TimeTicks::Now();
  pending.callback = std::move(callback);
  // The key must view pending.id and not response.id(), which dies with this call. Map nodes do
  // not move, so the view holds until the entry is erased.
  pending_keys_.emplace(ResponseKey(pending.id, sequence_number), send_number);
  // One timer serves all pending responses. If it is already running it was set for an older one,
  // and OnSendTimerCheck sets it again for those that remain.
  if (!send_timer_.IsRunning()) {
    send_timer_.Start(FROM_HERE, kSendTimeout,
                      base::BindOnce(&MessageRouter::OnSendTimerCheck,
                                     base::Unretained(this)));
  }

  std::string bytes;
  if (!SerializeDelimited(response, &bytes))
    LOG(ERROR) << "Serialization of response message failed";
  // Called after the entry is in both maps, so that a completion finds it however early it comes.
  // The send number, not the id, ties the two together.
  connector_->Send(std::move(bytes),
                   base::BindOnce(&MessageRouter::OnResponseSent,
                                  base::Unretained(this), send_number));
}

void MessageRouter::OnResponseSent(uint64_t send_number, bool success) {
  auto it = pending_responses_.find(send_number);
  // A completion can come after its response was already failed and removed. As numbers are not
  // reused, it cannot hit a later response with the same id.
  if (it == pending_responses_.end()) {
    LOG(ERROR) << "Pending response not found.";
    return;
  }
  CompleteResponse(it, success);
}

// The common end of a pending response, whether the connector completed it or a time-out failed
// it. |it| must be valid and is erased here.
void MessageRouter::CompleteResponse(PendingMap::iterator it, bool success) {
  // Out of both maps before the callback runs: it may send under the same
  // key. The key views the id, so it goes first.
  pending_keys_.erase(ResponseKey(it->second.id, it->second.sequence_number));
  PendingResponse response = std::move(it->second);
  pending_responses_.erase(it);
  // timed_out_unlogged_ has a value only during a time-out, so in normal running every completion
  // is logged. During a time-out with 5 pending responses, the first 3 get a line and the other 2
  // are counted.
  if (!timed_out_unlogged_ || timed_out_logged_ < kTimedOutResponsesLogged) {
    if (timed_out_unlogged_) ++timed_out_logged_;
    LOG(INFO) << "OnResponseSent. id="
              << base::EscapeForLog(response.id, kLoggedIdLength)
              << ", sequence_number=" << response.sequence_number
              << ", success=" << (success ? "true" : "false");
  } else {
    ++*timed_out_unlogged_;
  }
  std::move(response.callback)
      .Run(response.id, response.sequence_number, success);
}

// The timer is not stopped when a response completes, so it may fire with nothing overdue. Say A
// goes out at 0 s and is acknowledged, and B goes out at 45 s: the check at 60 s finds B 15 s old
// and sets the timer for another 45 s.
void MessageRouter::OnSendTimerCheck() {
  // Left unarmed here; the next send starts the timer again.
  if (pending_responses_.empty()) return;
  const base::TimeDelta elapsed =
      base::TimeTicks::Now() - pending_responses_.begin()->second.sent;
  if (elapsed < kSendTimeout) {
    send_timer_.Start(FROM_HERE, kSendTimeout - elapsed,
                      base::BindOnce(&MessageRouter::OnSendTimerCheck,
                                     base::Unretained(this)));
    return;
  }
  LOG(ERROR) << "Sending message to host timed out. Reset protocol stream. "
                "elapsed="
             << base::NumberToString(elapsed.InSecondsF()) << " s";
  // Every pending response fails, oldest first; the log names the first
  // few and counts the rest.
  timed_out_logged_ = 0;
  // Having a value, even 0, is what switches CompleteResponse to its limited logging.
  timed_out_unlogged_ = 0;
  // Stopping the connector fails its sends in flight, which come back through OnResponseSent. The
  // loop below takes begin() afresh each time, since the callbacks may change the map, and fails
  // whatever is left.
  connector_->Stop();
  while (!pending_responses_.empty())
    CompleteResponse(pending_responses_.begin(), false);
  if (*timed_out_unlogged_ > 0) {
    LOG(ERROR) << "Failed " << *timed_out_unlogged_
               << " more pending responses on the time-out.";
  }
  timed_out_unlogged_.reset();
  // Only the connector starts again: enabled_, the registered callbacks and the protocol state
  // stay as they are.
  StartConnector();
}

// Maps link events to state moves. From kListening, a lost link leads to kSuspendedFromListening;
// a resumed link then restores kListening, while a fresh link-up leads to kConnected and the host
// has to send its status again. The metric is recorded even when the state does not change.
void MessageRouter::OnDockdConnectionState(HostLinkEvent event) {
  switch (event) {
    case HostLinkEvent::kLinkUp:
      LOG(INFO) << "Dropped " << receive_buffer_.size()
                << " bytes from raw message buffer on host connect.";
      // Bytes from before a new connection may end in half a message, which would be joined to the
      // first bytes of the new stream. A resumed link keeps its buffer.
      receive_buffer_.Clear();
      partial_message_timer_.Stop();
      SetProtocolConnectionState(State::kConnected);
      metrics_logger_->RecordEvent(kConnectedEvent);
      break;
    case HostLinkEvent::kLinkResumed:
      if (protocol_connection_state_ == State::kDisconnected)
        SetProtocolConnectionState(State::kConnected);
      else if (protocol_connection_state_ == State::kSuspendedFromListening)
        SetProtocolConnectionState(State::kListening);
      else if (protocol_connection_state_ ==
               State::kSuspendedFromListeningAndInternet)
        SetProtocolConnectionState(State::kListeningAndInternet);
      metrics_logger_->RecordEvent(kConnectedEvent);
      break;
    case HostLinkEvent::kLinkDown:
      if (protocol_connection_state_ == State::kConnected)
        SetProtocolConnectionState(State::kDisconnected);
      else if (protocol_connection_state_ == State::kListening)
        SetProtocolConnectionState(State::kSuspendedFromListening);
      else if (protocol_connection_state_ == State::kListeningAndInternet)
        SetProtocolConnectionState(State::kSuspendedFromListeningAndInternet);
      metrics_logger_->RecordEvent(kDisconnectedEvent);
      break;
  }
}

// Both link events and status requests change the state through here, so AllowedFrom applies to
// each of them. Returns whether the state changed.
bool MessageRouter::SetProtocolConnectionState(State next) {
  if (!AllowedFrom(next, protocol_connection_state_)) {
    LOG(INFO) << "Ignoring ProtocolConnectionState update. next_state="
              << ProtocolConnectionStateName(next)
              << ", protocol_connection_state_="
              << ProtocolConnectionStateName(protocol_connection_state_);
    return false;
  }
  protocol_connection_state_ = next;
  BroadcastConnectionState();
  return true;
}

void MessageRouter::BroadcastConnectionState() {
  LOG(INFO) << ProtocolConnectionStateName(protocol_connection_state_);
  // The state and the flag travel with the notification, so observers on other sequences need not
  // read the router's members.
  observers_->Notify(FROM_HERE, &Observer::OnConnectionChange,
                     protocol_connection_state_, authenticated_);
}

void MessageRouter::OnHostConnectionStatus(dock_proto::DockRequest request) {
  dock_proto::DovrelDockRequest vendor_request;
  // Unpacked a second time: the receive path used its own unpacked copy just to find the type and
  // passed on the original request.
  if (!request.vendor_request().UnpackTo(&vendor_request)) {
    LOG(ERROR) << "Failed to unpack HostConnectionStatus";
    return;
  }
  const int status = vendor_request.has_host_connection_status()
                         ? vendor_request.host_connection_status()
                         : 0;
  ApplyHostConnectionStatus(request, status);
}

void MessageRouter::OnConnectionStatus(dock_proto::DockRequest request) {
  dock_proto::DovrelDockRequest vendor_request;
  if (!request.vendor_request().UnpackTo(&vendor_request)) {
    LOG(ERROR) << "Failed to unpack ConnectionStatus";
    return;
  }
  // A changed flag alone is not announced; observers see it with the next
  // state change.
  authenticated_ = vendor_request.has_connection_status() &&
                   vendor_request.connection_status().authenticated();
  const int status =
      vendor_request.has_connection_status()
          ? vendor_request.connection_status().host_connection_status()
          : 0;
  // authenticated_ is already updated, so the broadcast of a state change made here carries the
  // new flag.
  ApplyHostConnectionStatus(request, status);
}

void MessageRouter::ApplyHostConnectionStatus(
    const dock_proto::DockRequest& request, int status) {
  State next;
  if (status == dock_proto::CONNECTION_LISTENING) {
    next = State::kListening;
  } else if (status == dock_proto::CONNECTION_LISTENING_AND_INTERNET) {
    next = State::kListeningAndInternet;
  } else {
    LOG(ERROR) << "Unsupported HostConnectionStatus " << status;
    return;
  }
  // A refused move gets no reply. A host that asks for listening while the state is already
  // kListening, or still kDisconnected, hears nothing back.
  if (!SetProtocolConnectionState(next)) return;
  SendResponse(
      CreateDockResponse(request, dock_proto::REQUEST_SUCCESS),
      OwnReplySent(kHostConnectionStatusReplyFailed));
}

bool MessageRouter::ShouldLogSendFailure(size_t* held_back) {
  return send_failures_log_.ShouldLog(held_back);
}

MessageRouter::ResponseSentCallback MessageRouter::OwnReplySent(
    const char* failure_log) {
  // Bound weakly, so a completion that comes after the router is gone does nothing.
  return base::BindOnce(&MessageRouter::OnOwnReplySent,
                        weak_factory_.GetWeakPtr(), failure_log);
}

void MessageRouter::OnOwnReplySent(const char* failure_log,
                                   const std::string& id,
                                   uint64_t sequence_number, bool success) {
  size_t held_back;
  // The order matters: a success returns before the limiter is asked, so it does not use up the
  // one line allowed per interval.
  if (success || !ShouldLogSendFailure(&held_back)) return;
  LOG(ERROR) << failure_log << base::EscapeForLog(id, kLoggedIdLength)
             << ", sequence_number=" << sequence_number << ", is_success=false"
             << base::LogRateLimiter::HeldBack(held_back);
}

}  // namespace ondrel
