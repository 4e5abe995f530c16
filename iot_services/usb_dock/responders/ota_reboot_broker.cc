/*
 * Keeps one pending flag between the updater's callbacks and the policy's hooks. A ready package
 * sets it; a successful cancellation or a failed OTA reboot clears it. The updater's reboot mark
 * is written only when the policy asks its hook, not when the package arrives.
 */
#include "iot_services/usb_dock/responders/ota_reboot_broker.h"

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "iot_services/usb_dock/responders/usb_dock_ota.h"

namespace ondrel {

OtaRebootBroker::OtaRebootBroker(RebootPolicy* policy) : policy_(policy) {
  CHECK(policy_);
  policy_->SetRebootHook(base::BindRepeating(
      &OtaRebootBroker::OnRebootRequested, base::Unretained(this)));
  policy_->SetRebootFailedCallback(base::BindRepeating(
      &OtaRebootBroker::OnRebootFailed, base::Unretained(this)));
}

OtaRebootBroker::~OtaRebootBroker() {
  // The hooks hold an unretained pointer to this broker, so the policy, which outlives it, must
  // drop them here.
  policy_->SetRebootHook(RebootPolicy::RebootHook());
  policy_->SetRebootFailedCallback(RebootPolicy::RebootFailedCallback());
}

void OtaRebootBroker::SetUsbDockOta(UsbDockOta* ota) {
  CHECK(ota);
  ota_ = ota;
}

void OtaRebootBroker::OnOtaReady(const base::FilePath& file, bool foreground,
                                 bool perform_fdr) {
  LOG(INFO) << "Have new OTA to apply. file=" << file
            << " foreground=" << foreground;
  // RebootPolicyImpl only posts the request, so on its own sequence the flag below is set before a
  // failure can clear it.
  policy_->RequestReboot(RebootUtil::kOta, foreground, perform_fdr);
  ota_pending_ = true;
}

bool OtaRebootBroker::IsOtaPending() const { return ota_pending_; }

bool OtaRebootBroker::CancelPendingOta() {
  // With nothing pending the policy is not asked, so a repeated cancellation succeeds without a
  // second request.
  if (!ota_pending_) return true;
  LOG(INFO) << "Cancelling pending OTA by Host request";
  if (!policy_->CancelRebootRequest(RebootUtil::kOta)) {
    LOG(ERROR) << "The pending OTA cannot be cancelled: its reboot is "
                  "already under way.";
    return false;
  }
  ota_pending_ = false;
  return true;
}

bool OtaRebootBroker::OnRebootRequested(RebootSource source,
                                        bool perform_fdr) {
  if (source == RebootUtil::kOta) {
    if (ota_) {
      ota_->WriteRebootFlag();
    } else {
      LOG(ERROR) << "OTA module not found.";
    }
  }
  return true;
}

void OtaRebootBroker::OnRebootFailed(RebootSource source) {
  // A failed thermal reboot must leave a waiting OTA and its mark alone.
  if (source != RebootUtil::kOta) return;
  ota_pending_ = false;
  if (ota_) ota_->RemoveRebootFlag();
}

}  // namespace ondrel
