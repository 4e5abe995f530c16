/*
 * Carries messages between one pipe and the code on one sequence. Incoming messages go from the
 * endpoint into a locked Inbox, and a posted Drain passes them one at a time to Accept, which
 * validates them and runs the request handler or the callback waiting for that response. Outgoing
 * messages go to the endpoint directly, perhaps held for a batch, and the unsent queue is then
 * checked against its limits. The Inbox is shared with the I/O thread. Errors end in
 * CloseWithError, which reports the disconnect from a later task.
 */
#include "mojo/public/cpp/bindings/lib/router.h"

#include <deque>
#include <mutex>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/no_destructor.h"
#include "base/task/current_thread.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/lib/unsent_ledger.h"

namespace mojo::internal {
namespace {

// Set by Drain only while it dispatches a message, and null otherwise.
thread_local Router* g_current_router = nullptr;

// Sends the one response to a request (flagged synchronous when the request
// was); dropped unsent, it closes the pipe.
class ResponderImpl : public Responder {
 public:
  ResponderImpl(base::WeakPtr<Router> router, uint64_t request_id, bool sync)
      : router_(std::move(router)), request_id_(request_id), sync_(sync) {}
  ~ResponderImpl() override {
    if (!responded_ && router_)
      router_->CloseWithError();
  }
  void Respond(Message message) override {
    // Set even when the router is gone or disconnected, in which case the message is dropped; the
    // destructor then has nothing left to close.
    responded_ = true;
    message.set_request_id(request_id_);
    if (sync_)
      message.add_flags(Message::kFlagIsSync);
    if (router_)
      router_->Send(std::move(message));
  }

 private:
  base::WeakPtr<Router> router_;
  uint64_t request_id_;
  bool sync_;
  bool responded_ = false;
};

}  // namespace

// Messages read (on the I/O thread, or the router's own), waiting for the
// router's sequence to dispatch them. Beyond kInboxLimits the pipe's
// reading pauses, so that the rest waits in the socket (charged to the
// peer), until dispatch brings the inbox down to half of them.
struct Router::Inbox {
  std::mutex lock;
  std::deque<core::RawMessage> messages;
  size_t bytes = 0;
  size_t handles = 0;
  bool reading_paused = false;
  // Acted on only once |messages| is empty, so what the peer sent before closing is still
  // dispatched.
  bool peer_closed = false;
  // Keeps at most one Drain task waiting, however many messages arrive before it runs.
  bool drain_posted = false;
  // Set by Detach; no further Drain is posted after it.
  bool detached = false;
  // Weak, so that the inbox does not keep the endpoint alive.
  std::weak_ptr<core::Endpoint> endpoint;
  base::scoped_refptr<base::SequencedTaskRunner> runner;
  // Copied under the lock, but tested only on the router's sequence.
  base::WeakPtr<Router> router;

  // The caller holds |lock|. The limits are tested after the message is added and with >, so the
  // message that crosses one is kept and an inbox exactly at a limit keeps reading.
  void PushLocked(core::RawMessage message) {
    bytes += message.bytes.size();
    handles += message.handles.size();
    messages.push_back(std::move(message));
    if (!reading_paused &&
        (bytes > kInboxLimits.bytes || handles > kInboxLimits.handles ||
         messages.size() > kInboxLimits.messages)) {
      // Under this lock, so that a resume from Drain cannot come first.
      reading_paused = true;
      if (core::EndpointPtr end = endpoint.lock())
        end->SetReadingPaused(true);
    }
  }

  // Takes the front message; true in |*resumed| when reading resumes.
  core::RawMessage PopLocked(bool* resumed) {
    // The inbox must not be empty; Drain checks that under the same hold of the lock.
    core::RawMessage message = std::move(messages.front());
    messages.pop_front();
    bytes -= message.bytes.size();
    handles -= message.handles.size();
    *resumed = false;
    // All three measures must be down to half, so reading does not flip on and off around a limit.
    // Were the limit 100 messages, the 101st would pause reading and it would resume at 50.
    if (reading_paused && bytes <= kInboxLimits.bytes / 2 &&
        handles <= kInboxLimits.handles / 2 &&
        messages.size() <= kInboxLimits.messages / 2) {
      reading_paused = false;
      *resumed = true;
      if (core::EndpointPtr end = endpoint.lock())
        end->SetReadingPaused(false);
    }
    return message;
  }

  // The caller holds |lock|. The task shares ownership of the inbox, so it can run after the
  // router is gone and then finds |router| null.
  void PostDrainLocked(const std::shared_ptr<Inbox>& self) {
    if (drain_posted || detached)
      return;
    drain_posted = true;
    runner->PostTask(FROM_HERE, base::BindOnce(
                                    [](std::shared_ptr<Inbox> inbox) {
                                      base::WeakPtr<Router> router;
                                      {
                                        std::lock_guard<std::mutex> hold(
                                            inbox->lock);
                                        // Cleared before Drain starts, so a message that comes in
                                        // while Drain runs posts a new task and is not left
                                        // behind.
                                        inbox->drain_posted = false;
                                        router = inbox->router;
                                      }
                                      // Runs after the lock is released, since Drain takes the
                                      // same non-recursive mutex.
                                      if (router)
                                        router->Drain();
                                    },
                                    self));
  }
};

// Ends a batch of held writes: run on the router's sequence, it ends the
// router's batch; dropped unrun (the sequence shut down first), it still
// lets the pipe write what it holds.
class Router::BatchEnd {
 public:
  BatchEnd(base::WeakPtr<Router> router, core::EndpointPtr endpoint)
      : router_(std::move(router)), endpoint_(std::move(endpoint)) {}
  BatchEnd(const BatchEnd&) = delete;
  BatchEnd& operator=(const BatchEnd&) = delete;
  // An endpoint still held here means that Run was never called.
  ~BatchEnd() {
    if (endpoint_)
      endpoint_->ReleaseWrites();
  }

  static void Run(std::unique_ptr<BatchEnd> end) {
    // Cleared first so that the destructor does not release the writes a second time. If the
    // router is gone, its Detach has already ended the batch.
    end->endpoint_.reset();
    if (end->router_)
      end->router_->ReleaseBatch();
  }

 private:
  base::WeakPtr<Router> router_;
  core::EndpointPtr endpoint_;
};

Router::Router(ScopedMessagePipeHandle pipe,
               InterfaceInfo info,
               RequestHandler handler)
    : pipe_(std::move(pipe)),
      info_(info),
      handler_(std::move(handler)),
      runner_(base::SequencedTaskRunner::GetCurrentDefault()),
      inbox_(std::make_shared<Inbox>()) {
  inbox_->runner = runner_;
  inbox_->router = weak_factory_.GetWeakPtr();
  inbox_->endpoint = pipe_.endpoint();
  core::Endpoint::Client client;
  // The callbacks hold the inbox weakly: one that comes after the router is destroyed finds
  // nothing and returns.
  std::weak_ptr<Inbox> weak_inbox = inbox_;
  client.on_message = [weak_inbox](core::RawMessage message) {
    std::shared_ptr<Inbox> inbox = weak_inbox.lock();
    if (!inbox)
      return;
    std::lock_guard<std::mutex> hold(inbox->lock);
    inbox->PushLocked(std::move(message));
    inbox->PostDrainLocked(inbox);
  };
  client.on_peer_closed = [weak_inbox] {
    std::shared_ptr<Inbox> inbox = weak_inbox.lock();
    if (!inbox)
      return;
    std::lock_guard<std::mutex> hold(inbox->lock);
    // Needs a Drain of its own, as there may be no message left to bring one.
    inbox->peer_closed = true;
    inbox->PostDrainLocked(inbox);
  };
  if (base::CurrentIOThread::IsSet()) {
    // A pipe still waiting for its socket (from an invitation) switches
    // once the socket is there.
    client.on_fd_assigned = [weak_inbox] {
      std::shared_ptr<Inbox> inbox = weak_inbox.lock();
      if (!inbox)
        return;
      // Posted because ReadOnThisThread must run on the router's own thread; the weak pointer
      // cancels it if the router goes first.
      inbox->runner->PostTask(
          FROM_HERE, base::BindOnce(&Router::ReadOnThisThread, inbox->router));
    };
  }
  // Messages can arrive from this call on, so the inbox's runner, router and endpoint are filled
  // in above it.
  pipe_.endpoint()->SetClient(std::move(client));
  if (base::CurrentIOThread::IsSet())
    ReadOnThisThread();
}

void Router::ReadOnThisThread() {
  // Reached from the constructor, from on_fd_assigned and from Drain; an existing watch makes a
  // repeated call do nothing.
  if (!connected_ || !pipe_.is_valid() || read_watch_)
    return;
  int fd = pipe_.endpoint()->fd();
  // A negative fd means that there is no socket yet; on_fd_assigned brings another call when it
  // comes.
  if (fd < 0 || pipe_.endpoint()->read_finished())
    return;
  {
    // Drain watches again once the inbox has room.
    std::lock_guard<std::mutex> hold(inbox_->lock);
    if (inbox_->reading_paused)
      return;
  }
  read_watch_ =
      std::make_unique<base::MessagePumpForIO::FdWatchController>(FROM_HERE);
  if (!base::CurrentIOThread::Get()->WatchFileDescriptor(
          fd, true, base::MessagePumpForIO::WATCH_READ, read_watch_.get(),
          this)) {
    read_watch_.reset();
    return;
  }
  // Told only once the watch is in place; the failure path above returns before this.
  pipe_.endpoint()->SetReadsOnOwnThread();
}

// OnReadable has to run before the lock is taken, because it delivers through on_message, which
// locks the inbox itself.
void Router::OnFileCanReadWithoutBlocking(int fd) {
  // Messages land in the inbox; a Drain task on this thread follows.
  pipe_.endpoint()->OnReadable();
  if (pipe_.endpoint()->read_finished()) {
    read_watch_.reset();
    return;
  }
  // The socket stays readable while reading is paused: stop watching it
  // until Drain makes room.
  std::lock_guard<std::mutex> hold(inbox_->lock);
  if (inbox_->reading_paused)
    read_watch_.reset();
}

Router::~Router() {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  Detach();
}

// Cuts the router off from its pipe without closing it. The batch and the client need the
// endpoint, so this comes before pipe_ is reset or moved away. A second call does no harm, as each
// step checks or only repeats a final state.
void Router::Detach() {
  LeaveLedger();
  ReleaseBatch();
  read_watch_.reset();
  if (pipe_.is_valid())
    pipe_.endpoint()->SetClient({});
  std::lock_guard<std::mutex> hold(inbox_->lock);
  inbox_->detached = true;
}

bool Router::IsPeerClosed() const {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (!connected_ || !pipe_.is_valid())
    return true;
  std::lock_guard<std::mutex> hold(inbox_->lock);
  // Can be true while messages still wait in the inbox and the disconnect handler has yet to run.
  return inbox_->peer_closed;
}

size_t Router::QueuedOutgoingBytes() const {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  return pipe_.is_valid() ? pipe_.endpoint()->queued_send_bytes() : 0;
}

size_t Router::QueuedOutgoingHandles() const {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  return pipe_.is_valid() ? pipe_.endpoint()->queued_send_handles() : 0;
}

void Router::DiscardUnsent() {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Ends an open batch first, so that batch_open_ and the endpoint's hold on writes do not outlast
  // the messages they were for.
  ReleaseBatch();
  if (pipe_.is_valid())
    pipe_.endpoint()->DiscardUnsent();
}

size_t Router::DiscardUnsentWithHandles(
    const std::vector<size_t>& from_newest) {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  return pipe_.is_valid()
             ? pipe_.endpoint()->DiscardUnsentWithHandles(from_newest)
             : 0;
}

ScopedMessagePipeHandle Router::Unbind() {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Detaching before the inbox is emptied stops new messages from slipping in behind those taken
  // out.
  Detach();
  std::deque<core::RawMessage> undelivered;
  {
    std::lock_guard<std::mutex> hold(inbox_->lock);
    undelivered.swap(inbox_->messages);
    inbox_->bytes = inbox_->handles = 0;
  }
  // Gives back what was read but not dispatched, in order; it would otherwise be lost with this
  // router.
  if (pipe_.is_valid())
    pipe_.endpoint()->Requeue(std::move(undelivered));
  pending_responses_.clear();
  // Makes a Drain that was already posted return without doing anything.
  connected_ = false;
  return std::move(pipe_);
}

void Router::Send(Message message) {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (!connected_ || !pipe_.is_valid())
    return;
  // Held only while the task that ends the batch can still come: a
  // sequence that refuses it writes at once.
  if (batch_writes_ && !batch_open_ &&
      runner_->PostTask(
          FROM_HERE,
          base::BindOnce(&BatchEnd::Run,
                         std::make_unique<BatchEnd>(weak_factory_.GetWeakPtr(),
                                                    pipe_.endpoint())))) {
    // The task that ends the batch runs on this same sequence, so it cannot come before these two
    // lines.
    batch_open_ = true;
    pipe_.endpoint()->HoldWrites();
  }
  pipe_.endpoint()->Send(message.TakeRaw());
  CloseIfUnsentBeyondLimits();
}

void Router::set_unsent_limits(std::optional<UnsentLimits> limits) {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  unsent_limits_ = limits;
  if (!limits) {
    LeaveLedger();
    return;
  }
  // Already being in the ledger is enough: new limits replace the old ones without a second entry.
  if (ledger_key_ || !connected_ || !pipe_.is_valid())
    return;
  ledger_key_ = UnsentLedger::Get().Add(
      pipe_.endpoint(), runner_,
      base::BindOnce(
          [](base::WeakPtr<Router> router, UnsentLedger::Unsent pipe,
             UnsentLedger::Unsent all) {
            if (!router)
              return;
            router->CloseForUnsent(
                pipe.bytes, pipe.handles,
                ", the most of all bounded pipes, which leave " +
                    std::to_string(all.bytes) + " bytes and " +
                    std::to_string(all.handles) +
                    " pipe ends in all (at most " +
                    std::to_string(kUnsentLimitsInAll.bytes) + " bytes and " +
                    std::to_string(kUnsentLimitsInAll.handles) +
                    " pipe ends)");
          },
          weak_factory_.GetWeakPtr()));
}

// A key of 0 stands for not being in the ledger, so repeated calls do nothing.
void Router::LeaveLedger() {
  if (!ledger_key_)
    return;
  UnsentLedger::Get().Remove(ledger_key_);
  ledger_key_ = 0;
}

void Router::CloseIfUnsentBeyondLimits() {
  // In an open batch the queue holds messages kept back on this side, which say nothing about how
  // slowly the peer reads.
  if (!unsent_limits_ || batch_open_ || !connected_ || !pipe_.is_valid())
    return;
  const size_t bytes = pipe_.endpoint()->queued_send_bytes();
  const size_t handles = pipe_.endpoint()->queued_send_handles();
  // Either measure alone is enough, and a queue exactly at its limit stays open.
  if (bytes > unsent_limits_->bytes || handles > unsent_limits_->handles) {
    CloseForUnsent(bytes, handles,
                   " (at most " + std::to_string(unsent_limits_->bytes) +
                       " bytes and " + std::to_string(unsent_limits_->handles) +
                       " pipe ends)");
    return;
  }
  // Only a pipe whose queue grows can take the sum beyond its bound.
  if (bytes > 0 || handles > 0)
    UnsentLedger::Get().CloseStalledIfBeyond(kUnsentLimitsInAll);
}

void Router::CloseForUnsent(size_t bytes,
                            size_t handles,
                            const std::string& why) {
  // The ledger's callback can arrive after the pipe was closed for another reason.
  if (!connected_)
    return;
  // One limiter for the process: any peer can provoke the line.
  static base::NoDestructor<base::LogRateLimiter> log(kUnsentLogInterval);
  size_t held_back;
  if (log->ShouldLog(&held_back)) {
    LOG(WARNING) << "Closed a pipe of '" << info_.name << "' whose peer leaves "
                 << bytes << " bytes and " << handles << " pipe ends unread"
                 << why << base::LogRateLimiter::HeldBack(held_back);
  }
  // Discards while pipe_ is still valid, as CloseWithError resets it.
  DiscardUnsent();
  CloseWithError();
}

void Router::ReleaseBatch() {
  // SendWithResponse may have ended the batch already; the posted BatchEnd then finds nothing to
  // do.
  if (!batch_open_)
    return;
  batch_open_ = false;
  if (pipe_.is_valid())
    pipe_.endpoint()->ReleaseWrites();
}

void Router::SendWithResponse(Message message, ResponseHandler handler) {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (!connected_ || !pipe_.is_valid())
    return;  // The callback is dropped, as after a disconnect.
  uint64_t id = next_request_id_++;
  message.set_request_id(id);
  // Filed before the message is sent, so the id is known whenever its response is dispatched.
  pending_responses_[id] = std::move(handler);
  pipe_.endpoint()->Send(message.TakeRaw());
  // The caller is waiting for an answer, so the batch ends here; earlier held messages go out
  // ahead of the request, in order.
  ReleaseBatch();
  CloseIfUnsentBeyondLimits();
}

void Router::Drain() {
  // Each dispatch may destroy this router, so the loop tests the weak pointer before it touches a
  // member again.
  base::WeakPtr<Router> self = weak_factory_.GetWeakPtr();
  while (self && connected_) {
    core::RawMessage raw;
    bool closed;
    bool resumed = false;
    {
      std::lock_guard<std::mutex> hold(inbox_->lock);
      closed = inbox_->peer_closed;
      if (inbox_->messages.empty()) {
        if (!closed)
          return;
      } else {
        raw = inbox_->PopLocked(&resumed);
        // Puts off the close while messages remain. With two waiting and the peer gone, two passes
        // dispatch them and the third reports the close.
        closed = false;
      }
    }
    if (closed) {
      OnPeerClosed();
      return;
    }
    // Watching stopped when the inbox filled up. This waits until the lock is released, because
    // ReadOnThisThread takes it too.
    if (resumed && base::CurrentIOThread::IsSet())
      ReadOnThisThread();
    Message message(std::move(raw));
    // Saved so that a handler running a nested loop, which may drain another router, gets its own
    // router back as current. Restoring it touches no member, so it is fine after this router is
    // destroyed.
    Router* previous = g_current_router;
    g_current_router = this;
    Accept(&message);
    g_current_router = previous;
  }
}

void Router::Accept(Message* message) {
  if (!message->HasValidHeader())
    return BadMessage(message->name(), {"INVALID_MESSAGE_HEADER"});
  ValidationError error;
  if (message->flags() & Message::kFlagIsResponse) {
    auto it = pending_responses_.find(message->request_id());
    if (it == pending_responses_.end())
      return BadMessage(message->name(), {"UNEXPECTED_RESPONSE"});
    ResponseHandler handler = std::move(it->second);
    // Removed before anything runs, so a second response with the same id is rejected as
    // unexpected.
    pending_responses_.erase(it);
    if (!info_.validate_response(*message, &error))
      return BadMessage(message->name(), error);
    if (!std::move(handler).Run(message))
      return BadMessage(message->name(), {"DESERIALIZATION_FAILED"});
    return;
  }
  // A router made without a handler takes responses only.
  if (!handler_)
    return BadMessage(message->name(), {"UNEXPECTED_REQUEST"});
  if (!info_.validate_request(*message, &error))
    return BadMessage(message->name(), error);
  std::unique_ptr<Responder> responder;
  // Stays null for one-way messages, which have nothing to answer.
  if (message->flags() & Message::kFlagExpectsResponse) {
    responder = std::make_unique<ResponderImpl>(
        weak_factory_.GetWeakPtr(), message->request_id(),
        message->flags() & Message::kFlagIsSync);
  }
  // The handler may destroy this router; nothing below touches it.
  uint32_t name = message->name();
  base::WeakPtr<Router> self = weak_factory_.GetWeakPtr();
  // The handler runs first and |self| is tested after it, so a router destroyed by its handler is
  // left alone.
  if (!handler_(message, std::move(responder)) && self)
    BadMessage(name, {"DESERIALIZATION_FAILED"});
}

void Router::BadMessage(uint32_t name, ValidationError error) {
  // One limiter for all routers. It allows or holds back both lines together, and the count of
  // those held back goes on the second.
  static base::NoDestructor<base::LogRateLimiter> log(kValidationLogInterval,
                                                      kValidationLogBurst);
  size_t held_back;
  if (log->ShouldLog(&held_back)) {
    LOG(ERROR) << "deserialisation failure for '" << info_.name
               << "' method " << name;
    if (error.detail[0]) {
      LOG(ERROR) << "Rejected message: " << error.code << " (" << error.detail
                 << ")" << base::LogRateLimiter::HeldBack(held_back);
    } else {
      LOG(ERROR) << "Rejected message: " << error.code
                 << base::LogRateLimiter::HeldBack(held_back);
    }
  }
  // The pipe is closed whether or not the lines were logged.
  CloseWithError();
}

void Router::CloseWithError() {
  DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (!connected_)
    return;
  // Set first, so that a call made again from the steps below returns at once.
  connected_ = false;
  Detach();
  pipe_.reset();
  pending_responses_.clear();
  // Posted because the disconnect handler may destroy this router, which must not happen under a
  // caller such as Send that is still using it.
  runner_->PostTask(FROM_HERE, base::BindOnce(&Router::OnPeerClosed,
                                              weak_factory_.GetWeakPtr()));
}

// Reached from Drain when the peer has closed, or from the task CloseWithError posts. The handler
// is moved out as it runs, so it runs at most once.
void Router::OnPeerClosed() {
  connected_ = false;
  pending_responses_.clear();  // Callbacks are dropped, never run.
  if (disconnect_handler_)
    std::move(disconnect_handler_).Run();  // May destroy this router.
}

Router* Router::current() {
  return g_current_router;
}

}  // namespace mojo::internal
