#include "iot_services/usb_dock/crash_upload/feedback_reporter.h"

#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"
#include "base/task/bind_post_task.h"
#include "base/task/thread_pool.h"
#include "iot_services/usb_dock/crash_upload/dump_state.h"
#include "iot_services/usb_dock/link/message_router.h"

namespace ondrel {
namespace {

constexpr RequestType kFeedbackRequestType = 9;

void OnReplySent(const std::string& id, uint64_t sequence_number,
                 bool success) {
  if (success) return;
  LOG(WARNING) << "Feedback reply failed to send. request_id="
               << base::EscapeForLog(id) << ", sequence_number=" << sequence_number;
}

}  // namespace

FeedbackReporter::FeedbackReporter(MessageRouter* router,
                                   const base::FilePath& dump_state_program,
                                   const base::FilePath& dump_dir,
                                   const base::FilePath& report_dir,
                                   const base::Clock* clock)
    : router_(router) {
  CHECK(router_->task_runner()->RunsTasksInCurrentSequence());
  worker_ = base::SequenceBound<FeedbackReportWorker>(
      base::ThreadPool::CreateSequencedTaskRunner(
          {base::MayBlock(), base::TaskPriority::BEST_EFFORT}),
      dump_dir, report_dir,
      base::BindRepeating(&RunDumpState, dump_state_program),
      dump_state_program,
      base::BindPostTask(router_->task_runner(),
                         base::BindRepeating(&FeedbackReporter::SendReply,
                                             weak_factory_.GetWeakPtr())),
      clock);
  router_->AddRequestCallback(
      base::BindRepeating(&FeedbackReporter::OnFeedbackRequest,
                          weak_factory_.GetWeakPtr()),
      kFeedbackRequestType);
}

FeedbackReporter::~FeedbackReporter() = default;

void FeedbackReporter::OnFeedbackRequest(dock_proto::DockRequest request) {
  worker_.AsyncCall(&FeedbackReportWorker::OnFeedbackRequest)
      .WithArgs(std::move(request));
}

void FeedbackReporter::SendReply(dock_proto::DockResponse reply) {
  router_->SendResponse(std::move(reply), base::BindOnce(&OnReplySent));
}

}  // namespace ondrel
