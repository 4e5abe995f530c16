/*
 * Answers each type 3 request by reading the build number and product name afresh and sending them
 * back through the router. The handler is registered with a weak pointer, so a request that
 * arrives after the responder is destroyed is dropped. The result of the send comes back to a
 * static function, which logs failures no faster than the router allows.
 */
#include "iot_services/usb_dock/responders/system_information_responder.h"

#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "shlib/sys_info/quillo_sys_info.h"

namespace ondrel {
namespace {
constexpr RequestType kSystemInformationType = 3;
}  // namespace

SystemInformationResponder::SystemInformationResponder(MessageRouter* router,
                                                       QuilloSysInfo* sys_info)
    : router_(router), sys_info_(sys_info) {
  CHECK(router_);
  // The weak pointer given to the router must be used and invalidated on one sequence, so
  // construction anywhere else stops here.
  CHECK(router_->task_runner()->RunsTasksInCurrentSequence());
  router_->AddRequestCallback(
      base::BindRepeating(
          &SystemInformationResponder::HandleSystemInformationRequest,
          weak_factory_.GetWeakPtr()),
      kSystemInformationType);
}

SystemInformationResponder::~SystemInformationResponder() = default;

void SystemInformationResponder::HandleSystemInformationRequest(
    dock_proto::DockRequest request) {
  dock_proto::DockResponse response =
      CreateDockResponse(request, dock_proto::REQUEST_SUCCESS);
  dock_proto::SystemInformation* information =
      response.mutable_system_information();
  information->set_platform_version(sys_info_->GetSystemBuildNumber());
  information->set_product(sys_info_->GetProductName());
  // Binds the router rather than this object: a send can complete after the responder is gone and
  // its failure is still logged. The router itself must be alive when the callback runs.
  router_->SendResponse(
      std::move(response),
      base::BindOnce(&SystemInformationResponder::OnSystemInformationSent,
                     router_));
}

// static
void SystemInformationResponder::OnSystemInformationSent(
    MessageRouter* router, const std::string& id, uint64_t sequence_number,
    bool success) {
  size_t held_back;
  // Success is tested first, so delivered replies never touch the shared limiter. held_back has no
  // initial value and may be read only once ShouldLogSendFailure has returned true.
  if (success || !router->ShouldLogSendFailure(&held_back)) return;
  // The id is the tablet's own text, so it is escaped and cut to kLoggedIdLength before it reaches
  // the log.
  LOG(WARNING) << "The SystemInformation message failed to send. request_id="
               << base::EscapeForLog(id, MessageRouter::kLoggedIdLength)
               << base::LogRateLimiter::HeldBack(held_back);
}

}  // namespace ondrel
