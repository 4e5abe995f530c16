/*
 * Answers feedback requests on the router's sequence and hands the slow file work to a
 * FeedbackReportWorker on a thread-pool sequence. state_ is a copy of the worker's last reported
 * state, and worker_busy_ stops a second call being queued behind a running one. A request is
 * accepted at once when idle, refused at once when a report is in progress, or parked in deciding_
 * until the worker has looked at the directory. OnWorkerState brings the result back, frees the
 * worker for the next call and answers the parked request.
 */
#include "iot_services/usb_dock/crash_upload/feedback_reporter.h"

#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"
#include "base/task/bind_post_task.h"
#include "base/task/thread_pool.h"
#include "iot_services/usb_dock/crash_upload/dump_state.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/message_router.h"

namespace ondrel {
namespace {

constexpr RequestType kFeedbackRequestType = 9;

// |router| spaces the failure lines of every responder.
void OnReplySent(MessageRouter* router, const std::string& id,
                 uint64_t sequence_number, bool success) {
  size_t held_back;
  // held_back is set only by the ShouldLogSendFailure call, which a successful send skips, so it
  // must not be read before this return.
  if (success || !router->ShouldLogSendFailure(&held_back)) return;
  LOG(WARNING) << "Feedback reply failed to send. request_id="
               << base::EscapeForLog(id, MessageRouter::kLoggedIdLength)
               << ", sequence_number=" << sequence_number
               << base::LogRateLimiter::HeldBack(held_back);
}

}  // namespace

FeedbackReporter::FeedbackReporter(MessageRouter* router,
                                   const base::FilePath& dump_state_program,
                                   const base::FilePath& dump_dir,
                                   const base::FilePath& report_dir,
                                   const base::Clock* clock)
    : router_(router) {
  // The weak pointers made below are used by callbacks on the router's sequence, and state_,
  // worker_busy_ and deciding_ have no lock, so everything here must stay on that one sequence.
  CHECK(router_->task_runner()->RunsTasksInCurrentSequence());
  // The worker runs its state callback on its own sequence; BindPostTask moves the call to the
  // router's, and the weak pointer drops a state that arrives after this object is gone.
  worker_ = base::SequenceBound<FeedbackReportWorker>(
      base::ThreadPool::CreateSequencedTaskRunner(
          {base::MayBlock(), base::TaskPriority::BEST_EFFORT}),
      dump_dir, report_dir,
      base::BindRepeating(&RunDumpState, dump_state_program),
      dump_state_program,
      base::BindPostTask(router_->task_runner(),
                         base::BindRepeating(&FeedbackReporter::OnWorkerState,
                                             weak_factory_.GetWeakPtr())),
      clock);
  router_->AddRequestCallback(
      base::BindRepeating(&FeedbackReporter::OnFeedbackRequest,
                          weak_factory_.GetWeakPtr()),
      kFeedbackRequestType);
}

FeedbackReporter::~FeedbackReporter() = default;

void FeedbackReporter::OnFeedbackRequest(dock_proto::DockRequest request) {
  dock_proto::DovrelDockRequest vendor_request;
  if (!request.vendor_request().UnpackTo(&vendor_request) ||
      !vendor_request.has_feedback_request()) {
    LOG(ERROR) << "Feedback request without feedback_request";
    SendReply(CreateDockResponse(request, dock_proto::REQUEST_FAILED));
    return;
  }
  // While the worker is busy (the program runs, or it waits for the
  // directory's lock) nothing more is handed to it: the request is refused
  // here and now.
  if (!worker_busy_) {
    std::string* feedback_uuid =
        vendor_request.mutable_feedback_request()->mutable_feedback_uuid();
    switch (state_) {
      case State::kIdle:
        SendReply(CreateDockResponse(request, dock_proto::REQUEST_SUCCESS));
        // Set without waiting for the worker, so a request arriving meanwhile is refused with
        // state 1. Success here means accepted: a dump that fails later is only logged, and state_
        // returns to 0.
        state_ = State::kGenerating;
        worker_busy_ = true;
        worker_.AsyncCall(&FeedbackReportWorker::GenerateReport)
            .WithArgs(std::move(*feedback_uuid));
        return;
      case State::kListed: {
        // Only the worker can tell under the lock whether the directory
        // has emptied; the answer waits for it.
        worker_busy_ = true;
        // Can't overwrite an unanswered request: worker_busy_ stays true until OnWorkerState has
        // answered the parked one.
        dock_proto::DockRequest& deciding = deciding_.emplace();
        deciding.set_request_id(request.request_id());
        deciding.set_sequence_number(request.sequence_number());
        worker_.AsyncCall(&FeedbackReportWorker::GenerateReportIfEmpty)
            .WithArgs(std::move(*feedback_uuid));
        return;
      }
      case State::kReady:
        // The report waits to be listed: list it, and refuse this one.
        worker_busy_ = true;
        // deciding_ stays empty, so the worker's answer only updates state_; this request is
        // refused below with state 2 in the log, even if listing then succeeds.
        worker_.AsyncCall(&FeedbackReportWorker::ListReport);
        break;
      case State::kGenerating:
        break;
    }
  }
  Refuse(request);
}

void FeedbackReporter::OnWorkerState(State state) {
  state_ = state;
  // kGenerating is the one state reported in the middle of a call, by GenerateReportIfEmpty; any
  // other state means the call has ended.
  worker_busy_ = state == State::kGenerating;
  if (!deciding_) return;
  if (state == State::kGenerating) {
    SendReply(CreateDockResponse(*deciding_, dock_proto::REQUEST_SUCCESS));
  } else {
    Refuse(*deciding_);
  }
  // Cleared so that the call's final state isn't taken for a second answer. With an emptied
  // directory the worker reports 1, which sends success, then perhaps 3, which finds nothing
  // parked; with entries left it reports 3 alone, which refuses.
  deciding_.reset();
}

void FeedbackReporter::Refuse(const dock_proto::DockRequest& request) {
  LOG(ERROR) << "Cannot generate new feedback when last feedback is "
                "pending. State:"
             << static_cast<int>(state_);
  SendReply(CreateDockResponse(request, dock_proto::REQUEST_FAILED));
}

void FeedbackReporter::SendReply(dock_proto::DockResponse reply) {
  router_->SendResponse(std::move(reply), base::BindOnce(&OnReplySent, router_));
}

}  // namespace ondrel
