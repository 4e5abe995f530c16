#include "iot_services/usb_dock/responders/dcs_manager.h"

#include <optional>
#include <string>

#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"
#include "base/values.h"
#include "protos/receiver_configuration.pb.h"
#include "service_base/system_properties.h"

namespace ondrel {
namespace {

constexpr size_t kPlatformSettingsMaxDepth = 200;

}  // namespace

DcsManager::DcsManager(SystemProperties* system_properties)
    : system_properties_(system_properties) {}

DcsManager::~DcsManager() = default;

void DcsManager::AddObserver(Observer* observer) {
  observers_.insert(observer);
}

bool DcsManager::ApplyConfiguration(
    const receiver::proto::BaseConfiguration& config) {
  std::optional<base::Value::Dict> settings = base::JSONReader::ReadDict(
      config.device_configuration().platform_settings(), base::JSON_PARSE_RFC,
      kPlatformSettingsMaxDepth);
  if (!settings) {
    LOG(ERROR) << "Invalid platform settings dictionary.";
    return false;
  }
  if (settings->FindDict("experiments")) {
    LOG(INFO) << "Experiments received, but none used.";
  }
  const std::string* pushed = settings->FindString("virtual_release_track");
  const std::string channel = (pushed && !pushed->empty())
                                  ? *pushed
                                  : system_properties_->GetReleaseTrack();
  LOG(INFO) << "Setting virtual channel to " << base::EscapeForLog(channel);
  // Written only when it changes. The channel is the one thing a push
  // stores, and the property takes it whole or not at all: when it is
  // refused (too long, a NUL inside), the old channel stays and nobody is
  // told of the configuration, so nothing of the push is applied.
  if (!system_properties_->SetVirtualTrack(channel)) return false;
  for (Observer* observer : observers_) {
    observer->OnConfigurationApplied(config);
  }
  return true;
}

}  // namespace ondrel
