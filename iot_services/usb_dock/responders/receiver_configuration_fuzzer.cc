// A pushed receiver configuration, whatever its bytes: parsed, applied
// (virtual channel and observers) and its whitelisting information read as
// the identity token needs it. Also checks that a configuration serialises
// back to bytes that parse to the same configuration.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "base/check.h"
#include "base/files/file_path.h"
#include "base/logging.h"
#include "iot_services/usb_dock/responders/dcs_manager.h"
#include "platform/properties/property_store.h"
#include "protos/receiver_configuration.pb.h"
#include "receiver/net/whitelist_info.h"
#include "service_base/system_properties.h"
#include "testing/fuzz_scratch_dir.h"

namespace ondrel {
namespace {

// Reads every application's whitelisting information, as the identity
// responder reads its own.
class WhitelistReader : public DcsManager::Observer {
 public:
  void OnConfigurationApplied(
      const receiver::proto::BaseConfiguration& config) override {
    for (const receiver::proto::ApplicationConfig& app :
         config.application_configs()) {
      WhitelistInfo info;
      info.ParseFromProto(app.whitelist_info());
      info.Clone();
    }
  }
};

struct Dock {
  Dock() {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    const base::FilePath scratch =
        testing_support::MakeFuzzScratchDir("receiver_configuration_fuzzer");
    setenv(property_standin::kStoreDirVariable,
           scratch.Append("properties").value().c_str(), 1);
    properties = CreateSystemProperties();
    manager = std::make_unique<DcsManager>(properties.get());
    manager->AddObserver(&reader);
  }

  std::unique_ptr<SystemProperties> properties;
  std::unique_ptr<DcsManager> manager;
  WhitelistReader reader;
};

}  // namespace
}  // namespace ondrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ondrel::Dock* dock = new ondrel::Dock();
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) return 0;
  ondrel::receiver::proto::BaseConfiguration config;
  if (!config.ParseFromArray(data, static_cast<int>(size))) return 0;
  const std::string bytes = config.SerializeAsString();
  ondrel::receiver::proto::BaseConfiguration again;
  CHECK(again.ParseFromString(bytes));
  CHECK_EQ(again.SerializeAsString(), bytes);
  dock->manager->ApplyConfiguration(config);
  return 0;
}
