#include "service_base/device_info_provider.h"

#include <atomic>

namespace ondrel {
namespace {

// Set and cleared on the main thread; read from any thread.
std::atomic<DeviceInfoProvider*> g_provider{nullptr};

}  // namespace

DeviceInfoProvider::DeviceInfoProvider()
    : observers_(
          base::MakeRefCounted<base::ObserverListThreadSafe<Observer>>()) {
  DeviceInfoProvider* none = nullptr;
  g_provider.compare_exchange_strong(none, this);
}

DeviceInfoProvider::~DeviceInfoProvider() {
  DeviceInfoProvider* self = this;
  g_provider.compare_exchange_strong(self, nullptr);
}

// static
DeviceInfoProvider* DeviceInfoProvider::Get() { return g_provider.load(); }

}  // namespace ondrel
