/*
 * Ties the client, recorder and receiver into one stack and fixes the order in which they start
 * and stop. They refer to each other by raw pointer, so each is brought up after what it uses and
 * goes away before it.
 */
#include "metrics/metrics_service_offline.h"

#include <utility>

#include "base/check.h"
#include "base/logging.h"
#include "components/metrics/metrics_service.h"
#include "components/prefs/pref_registry.h"
#include "metrics/iot_stability_provider.h"
#include "metrics/metrics_pref_names.h"
#include "metrics/metrics_receiver_impl.h"
#include "metrics/metrics_recorder_impl.h"
#include "metrics/metrics_service_client_impl.h"

namespace ondrel {

MetricsServiceOffline::MetricsServiceOffline(InterfaceBundle* bundle)
    : bundle_(bundle) {}

MetricsServiceOffline::~MetricsServiceOffline() {
  // The receiver holds a raw pointer to the recorder, so it goes first and no request can arrive
  // at a stopping recorder.
  receiver_.reset();
  // Both pointers are null if Start never ran.
  if (client_)
    client_->Teardown();
  if (recorder_) {
    recorder_->Stop();
    recorder_->OnPostStop();
  }
  recorder_.reset();
  client_.reset();
}

// static
void MetricsServiceOffline::RegisterPrefs(PrefRegistry* registry) {
  MetricsService::RegisterPrefs(registry);
  IotStabilityProvider::RegisterPrefs(registry);
  registry->RegisterBoolean(kIsNewClientIdPref, false);
  registry->RegisterBoolean(kMetricsOptInPref, false);
  registry->RegisterString(kLegacyClientIdPref, "");
  registry->RegisterString(kCloudDeviceIdPref, "");
}

void MetricsServiceOffline::Start(
    std::unique_ptr<MetricsServiceClientImpl> client,
    std::unique_ptr<MetricsRecorderImpl> recorder) {
  CHECK(!client_) << "started twice";
  LOG(INFO) << "Bound to dependent services, starting metrics.";
  client_ = std::move(client);
  recorder_ = std::move(recorder);
  client_->Initialize(recorder_.get());
  recorder_->OnPreStart();
  recorder_->Start();
  // Made last, so that loggers find a recorder that is already running.
  receiver_ = std::make_unique<MetricsReceiverImpl>(bundle_, recorder_.get());
}

void MetricsServiceOffline::UploadUsageReportPing() {
  if (!recorder_) {
    LOG(ERROR) << "Metrics service has not started.";
    return;
  }
  recorder_->UploadUsageReportPing();
}

}  // namespace ondrel
