/*
 * Reassembles a configuration that arrives as chunks in dock requests, hands it to a callback, and
 * answers status requests with the time since the last successful apply. HandleDcsPush checks size
 * and offset, appends to the buffer, and on the last chunk passes control to FinishDownload, which
 * parses and applies. The stored id and buffer describe the push in progress; a failure found
 * after unpacking clears both, so the sender must begin again at offset 0. Both handlers answer
 * through Reply, and OnDcsResponseSent later receives the outcome of that send.
 */
#include "iot_services/usb_dock/responders/dcs_responder.h"

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "protos/receiver_configuration.pb.h"

namespace ondrel {
namespace {

constexpr RequestType kDcsPushType = 10;
constexpr RequestType kDcsStatusType = 11;
constexpr char kDcsOk[] = "DCS OK";
constexpr char kStatusName[] = "DcsStatus";
constexpr char kPushName[] = "Dcs Push Response";

}  // namespace

// Nothing here unregisters the two callbacks, so they hold weak pointers: a request routed after
// this object is destroyed is dropped instead of reaching freed memory.
DcsResponder::DcsResponder(MessageRouter* router, ApplyCallback apply_callback)
    : router_(router), apply_callback_(std::move(apply_callback)) {
  CHECK(router_->task_runner()->RunsTasksInCurrentSequence());
  router_->AddRequestCallback(
      base::BindRepeating(&DcsResponder::HandleDcsStatusRequest,
                          weak_factory_.GetWeakPtr()),
      kDcsStatusType);
  router_->AddRequestCallback(base::BindRepeating(&DcsResponder::HandleDcsPush,
                                                  weak_factory_.GetWeakPtr()),
                              kDcsPushType);
}

DcsResponder::~DcsResponder() = default;

void DcsResponder::HandleDcsStatusRequest(dock_proto::DockRequest request) {
  // InSeconds drops the fraction, so 90.7 seconds are reported as 90. A failed push leaves
  // last_applied_ alone, and the age keeps growing from the last success.
  const int64_t age_seconds =
      last_applied_ ? (base::TimeTicks::Now() - *last_applied_).InSeconds()
                    : kNeverAppliedAgeSeconds;
  dock_proto::DovrelDockResponse vendor_response;
  google::protobuf::Duration* age =
      vendor_response.mutable_dcs_status()->mutable_age();
  age->set_seconds(age_seconds);
  age->set_nanos(0);
  dock_proto::DockResponse response =
      CreateDockResponse(request, dock_proto::REQUEST_SUCCESS);
  response.mutable_vendor_response()->PackFrom(vendor_response);
  Reply(kStatusName, std::move(response));
}

void DcsResponder::HandleDcsPush(dock_proto::DockRequest request) {
  dock_proto::DovrelDockRequest vendor_request;
  // This comes before any download state is touched, so an undecodable request in the middle of a
  // push does not disturb the bytes already held.
  if (!request.vendor_request().UnpackTo(&vendor_request)) {
    LOG(ERROR) << "Dovrel dock request not found in request #"
               << base::EscapeForLog(request.request_id());
    Reply(kPushName,
          CreateDockResponseWithStatus(
              request, dock_proto::REQUEST_FAILED,
              "Internal message handling error in dock software."));
    return;
  }
  const dock_proto::DcsPush& push = vendor_request.dcs_push();
  // All chunks of one push carry its request id; another id (or none)
  // starts a new push.
  if (download_request_id_.empty() ||
      download_request_id_ != request.request_id()) {
    // An empty stored id means no push is in progress. A request whose own id is empty therefore
    // starts over each time, and such a push can succeed only as a single chunk.
    DiscardDownload();
    download_request_id_ = request.request_id();
  }
  const uint64_t expected = download_.size();
  const uint64_t size = push.payload().size();
  // Checked before anything is kept: nothing beyond the limit is held.
  if (expected + size > kMaxConfigurationSize) {
    LOG(ERROR) << "DCS download is too big, cancelling. would_be="
               << expected + size << ", max=" << kMaxConfigurationSize;
    DiscardDownload();
    Reply(kPushName,
          CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                       "DCS file size is too big."));
    return;
  }
  // With 100 bytes held only offset 100 is accepted: 150 would leave a gap, and 0 would repeat a
  // chunk. Either one ends the push.
  if (push.offset() != expected) {
    LOG(ERROR) << "DCS download is missing data."
               << "expected_offset=" << expected
               << ", actual_offset=" << push.offset();
    DiscardDownload();
    Reply(kPushName,
          CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                       "DCSPush contains unexpected offset."));
    return;
  }
  AppendToDownload(push.payload());
  LOG(INFO) << "Downloaded DCS chunk. size=" << size;
  if (!push.last_chunk()) {
    Reply(kPushName,
          CreateDockResponseWithStatus(
              request, dock_proto::REQUEST_MORE_REQUESTS_PENDING, kDcsOk));
    return;
  }
  FinishDownload(request);
}

void DcsResponder::DiscardDownload() {
  download_request_id_.clear();
  std::string().swap(download_);
}

void DcsResponder::AppendToDownload(const std::string& payload) {
  const size_t needed = download_.size() + payload.size();
  // With a capacity of 100 and 150 bytes needed, 200 are reserved. Doubling keeps many small
  // chunks from copying the buffer each time.
  if (needed > download_.capacity()) {
    // Grows geometrically, but never past the limit.
    download_.reserve(std::min(std::max(needed, 2 * download_.capacity()),
                               kMaxConfigurationSize));
  }
  download_.append(payload);
}

void DcsResponder::FinishDownload(const dock_proto::DockRequest& request) {
  LOG(INFO) << "Last DCS chunk. Wrapping up.";
  // The bytes are moved out and the state cleared before parsing, so every outcome below leaves no
  // push in progress and the same id can be used again at offset 0. The explicit clear is needed
  // because a moved-from string has no guaranteed content.
  const std::string bytes = std::move(download_);
  DiscardDownload();
  receiver::proto::BaseConfiguration config;
  if (!config.ParseFromString(bytes)) {
    LOG(ERROR) << "Invalid DCS push.";
    Reply(kPushName,
          CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                       "Invalid DCS push."));
    return;
  }
  if (!apply_callback_.Run(config)) {
    LOG(ERROR) << "Failed to apply the DCS configuration.";
    Reply(kPushName, CreateDockResponseWithStatus(
                         request, dock_proto::REQUEST_FAILED,
                         "Failed to apply the DCS configuration."));
    return;
  }
  // Set only after the callback returned true, since the status reply measures from a successful
  // apply.
  last_applied_ = base::TimeTicks::Now();
  Reply(kPushName, CreateDockResponseWithStatus(
                       request, dock_proto::REQUEST_SUCCESS, kDcsOk));
}

void DcsResponder::Reply(const char* message_name,
                         dock_proto::DockResponse response) {
  // The completion callback carries the router and not this object, so a send result that arrives
  // after the responder is gone touches none of its members. The name is kept as a bare pointer,
  // which is why callers pass constants with static storage.
  router_->SendResponse(
      std::move(response),
      base::BindOnce(&DcsResponder::OnDcsResponseSent, router_, message_name));
}

// static
void DcsResponder::OnDcsResponseSent(MessageRouter* router,
                                     const char* message_name,
                                     const std::string& request_id,
                                     uint64_t sequence_number, bool success) {
  size_t held_back;
  // The order matters: a success returns without consulting the limiter, and held_back is read
  // only after ShouldLogSendFailure returned true.
  if (success || !router->ShouldLogSendFailure(&held_back)) return;
  LOG(WARNING) << "The " << message_name
               << " message failed to send. request_id="
               << base::EscapeForLog(request_id, MessageRouter::kLoggedIdLength)
               << ", sequence_number=" << sequence_number
               << base::LogRateLimiter::HeldBack(held_back);
}

}  // namespace ondrel
