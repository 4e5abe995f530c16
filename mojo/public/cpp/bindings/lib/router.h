// One bound pipe end on one sequence: sends messages, matches responses to
// requests, validates and dispatches what arrives (on the sequence that
// bound it), and reports the peer's closure after every queued message.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_ROUTER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_ROUTER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_pump_libevent.h"
#include "base/sequence_checker.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "mojo/public/cpp/bindings/lib/interface_support.h"
#include "mojo/public/cpp/bindings/message.h"
#include "mojo/public/cpp/bindings/unsent_limits.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo::internal {

// What the router needs to know of the interface on its pipe.
struct InterfaceInfo {
  const char* name;
  bool (*validate_request)(const Message&, ValidationError*);
  bool (*validate_response)(const Message&, ValidationError*);
};

template <typename Interface>
InterfaceInfo InfoOf() {
  using Validator = bool (*)(const Message&, ValidationError*);
  return {Interface::Name_,
          static_cast<Validator>(&Interface::ValidateRequest_),
          static_cast<Validator>(&Interface::ValidateResponse_)};
}

// What a router lets wait undelivered (read from its pipe, not yet
// dispatched) before it pauses reading: the rest waits in the socket, where
// the peer pays for it, and reading resumes once dispatch has brought the
// inbox down to half of each. A read pass may bring more first (see
// mojo/core/endpoint.cc: at most 1,024 messages, or one piece carrying
// descriptors, and 4 MiB).
struct InboxLimits {
  size_t bytes;
  size_t messages;
  size_t handles;
};
inline constexpr InboxLimits kInboxLimits = {1024 * 1024, 1024, 128};

// A message that fails validation is logged in two lines; any peer can
// send them at will, so the process logs at most kValidationLogBurst such
// failures per kValidationLogInterval, the first of the next interval
// counting those held back.
inline constexpr base::TimeDelta kValidationLogInterval =
    base::TimeDelta::FromSeconds(10);
inline constexpr size_t kValidationLogBurst = 10;

// Every public method runs on the binding sequence (checked in debug
// builds); so do those of Remote and Receiver, which hold a Router.
class Router : public MessageSender,
               public base::MessagePumpForIO::FdWatcher {
 public:
  // Handles a validated request; false when it cannot be decoded.
  using RequestHandler =
      std::function<bool(Message*, std::unique_ptr<Responder>)>;

  // Binds |pipe| on the current sequence. |handler| is empty on the
  // remote side (which accepts only responses).
  Router(ScopedMessagePipeHandle pipe,
         InterfaceInfo info,
         RequestHandler handler);
  ~Router() override;
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Stops reading and returns the pipe; messages not yet dispatched stay
  // queued on it for whoever binds it next.
  ScopedMessagePipeHandle Unbind();

  void set_disconnect_handler(base::OnceClosure handler) {
    DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
    disconnect_handler_ = std::move(handler);
  }
  bool is_connected() const {
    DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
    return connected_;
  }
  // True once the peer's closure has reached this end, also while the
  // disconnect notification still waits for this sequence.
  bool IsPeerClosed() const;

  // Closes the pipe; the disconnect handler runs from a posted task.
  void CloseWithError();

  // Drops what was sent on the pipe and its socket has not taken yet
  // (after the held batch's last try to write), closing the pipe ends
  // inside: the pipe can then close at once.
  void DiscardUnsent();
  // Drops the chosen messages carrying pipe ends that the socket has not
  // taken yet (see core::Endpoint::DiscardUnsentWithHandles); returns how
  // many went.
  size_t DiscardUnsentWithHandles(const std::vector<size_t>& from_newest);

  // With limits, each message sent (outside a held batch) is followed by a
  // look at what waits unsent: beyond either bound that is dropped and the
  // pipe closed (CloseWithError), with a rate-limited WARNING. The pipe also
  // counts towards kUnsentLimitsInAll (UnsentLedger), beyond which the
  // bounded pipes whose peers have read nothing for the longest are closed
  // the same way. None (the
  // default of a router) bounds nothing.
  void set_unsent_limits(std::optional<UnsentLimits> limits);

  // Bytes sent on the pipe that its socket has not taken yet (the peer is
  // not reading, or not fast enough).
  size_t QueuedOutgoingBytes() const;
  // Pipe ends inside those bytes (each a descriptor of this process).
  size_t QueuedOutgoingHandles() const;

  // When set, one-way messages sent during a task are written together
  // once it is over (from a task posted to this sequence), not one write
  // each; a message that expects a response writes everything queued at
  // once, so replies are never waited for on held messages. Nothing is
  // held when that task cannot be posted, nor once it has been dropped
  // unrun (the sequence shut down).
  void set_batch_writes(bool batch) {
    DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
    batch_writes_ = batch;
  }

  // MessageSender:
  void Send(Message message) override;
  void SendWithResponse(Message message, ResponseHandler handler) override;

  base::WeakPtr<Router> GetWeakPtr() { return weak_factory_.GetWeakPtr(); }

  // The router dispatching on this thread right now (for ReportBadMessage).
  static Router* current();

 private:
  struct Inbox;
  class BatchEnd;

  // FdWatcher: on threads with an I/O pump the router reads its socket
  // itself.
  void OnFileCanReadWithoutBlocking(int fd) override;
  void OnFileCanWriteWithoutBlocking(int fd) override {}

  // Moves reading to this thread when it has an I/O pump and the pipe has
  // its socket.
  void ReadOnThisThread();

  // Ends the write hold of a batch, if one is open.
  void ReleaseBatch();
  // Closes the pipe when what waits unsent is beyond the limits.
  void CloseIfUnsentBeyondLimits();
  // Drops what waits unsent and closes the pipe; |why| ends the WARNING.
  void CloseForUnsent(size_t bytes, size_t handles, const std::string& why);
  void LeaveLedger();
  void Drain();
  void Accept(Message* message);
  void BadMessage(uint32_t name, ValidationError error);
  void OnPeerClosed();
  void Detach();

  ScopedMessagePipeHandle pipe_;
  InterfaceInfo info_;
  RequestHandler handler_;
  base::scoped_refptr<base::SequencedTaskRunner> runner_;
  std::shared_ptr<Inbox> inbox_;
  std::unique_ptr<base::MessagePumpForIO::FdWatchController> read_watch_;
  bool connected_ = true;
  uint64_t next_request_id_ = 1;
  bool batch_writes_ = false;
  // The pipe's writes are held until the posted ReleaseBatch.
  bool batch_open_ = false;
  std::optional<UnsentLimits> unsent_limits_;
  uint64_t ledger_key_ = 0;  // 0: not in the UnsentLedger.
  std::map<uint64_t, ResponseHandler> pending_responses_;
  base::OnceClosure disconnect_handler_;
  SEQUENCE_CHECKER(sequence_checker_);
  base::WeakPtrFactory<Router> weak_factory_{this};
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_ROUTER_H_
