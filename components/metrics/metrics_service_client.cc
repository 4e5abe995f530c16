/*
 * Holds the defaults for embedders that do not override them, and works out the time between
 * rotations. By default there is no second service, while uploads for a user and external trials
 * are allowed. GetUploadIntervalSetting is not virtual: an embedder sets the interval through
 * StandardUploadInterval, and a valid command-line switch overrides it.
 */
#include "components/metrics/metrics_service_client.h"

#include <algorithm>
#include <limits>

#include "base/command_line.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"

namespace ondrel {
namespace {

// Applies to the switch only; StandardUploadInterval is returned as it is.
constexpr int kMinUploadIntervalSeconds = 20;

}  // namespace

KeyedMetricsService* MetricsServiceClient::SecondService() { return nullptr; }

bool MetricsServiceClient::MayUploadForUser(uint64_t user_id) { return true; }

void MetricsServiceClient::OnProfileUpdated(
    const std::string& serialized_profile) {}

url::Url MetricsServiceClient::GetServerUrl() {
  return url::Url(kDefaultMetricsServerUrl);
}

url::Url MetricsServiceClient::GetPlainServerUrl() {
  return url::Url(kDefaultPlainMetricsServerUrl);
}

// False gives MetricsService its 30-second start-up delay.
bool MetricsServiceClient::StartsFast() { return false; }
void MetricsServiceClient::OnLoadingState() {}
void MetricsServiceClient::OnPluginError() {}
bool MetricsServiceClient::IsPolicyManaged() { return false; }
int MetricsServiceClient::DefaultStateKind() { return 0; }
bool MetricsServiceClient::UsesCellularRules() { return false; }
bool MetricsServiceClient::AllowsExternalTrials() { return true; }
bool MetricsServiceClient::SecondServiceConsent1() { return false; }
bool MetricsServiceClient::SecondServiceConsent2() { return false; }
bool MetricsServiceClient::SecondServiceConsent3() { return false; }
std::string MetricsServiceClient::LoggablePackageName() { return {}; }
std::string MetricsServiceClient::UploadSigningKey() { return {}; }
bool MetricsServiceClient::ResetIdsOnClone() { return false; }
// An empty initialiser keeps the defaults declared in StorageLimits.
StorageLimits MetricsServiceClient::GetStoreLimits() { return {}; }
size_t MetricsServiceClient::RoomForOtherProcesses() {
  return std::numeric_limits<size_t>::max();
}

base::TimeDelta MetricsServiceClient::GetUploadIntervalSetting() {
  const base::CommandLine& command_line =
      base::CommandLine::ForCurrentProcessOrEmpty();
  if (command_line.HasSwitch(kMetricsUploadIntervalSwitch)) {
    const std::string value =
        command_line.GetSwitchValueASCII(kMetricsUploadIntervalSwitch);
    int seconds = 0;
    // The whole value must be an integer: 45 gives 45 seconds and 5 is raised to 20, while 60s is
    // logged as malformed and falls through to the standard interval.
    if (base::StringToInt(value, &seconds)) {
      return base::TimeDelta::FromSeconds(
          std::max(seconds, kMinUploadIntervalSeconds));
    }
    LOG(ERROR) << "Malformed value for --metrics-upload-interval. "
               << "Expected int, got: " << value;
  }
  return StandardUploadInterval();
}

}  // namespace ondrel
