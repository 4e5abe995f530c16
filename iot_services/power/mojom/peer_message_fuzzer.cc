// Messages from the battery, chime-battery and connectivity-manager
// services come from other programs: whatever their bytes, the bindings
// refuse them or read them, and nothing crashes. Input: first byte picks
// the receiving side (mod 5), the rest is the message.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "iot_services/power/inputs/battery_saver_observer.h"
#include "iot_services/power/mojom/battery.mojom.h"
#include "iot_services/power/mojom/chime_battery.mojom.h"
#include "iot_services/power/mojom/vdsm.mojom.h"
#include "mojo/public/cpp/bindings/lib/interface_support.h"
#include "mojo/test/message_capture.h"

namespace {

namespace battery = ondrel::iot::battery::mojom;
namespace chime = ondrel::iot::chime_battery::mojom;

// Implements both battery interfaces, so Request can build it for selector 0 and for selector 1.
// The overrides drop their arguments: the work under test is over once the bindings have decoded
// them.
class NullBatteryObserver : public battery::BatteryObserver,
                            public battery::BatteryTemperatureObserver {
 public:
  void OnEvent0(battery::BatteryStateTriplePtr) override {}
  void OnBatteryStatusChanged(battery::BatteryStatusPtr) override {}
  void OnEvent2(const std::vector<battery::Enum5>&) override {}
  void OnEvent3(battery::Enum3, battery::Enum6) override {}
  void OnBatteryTemperatureChanged(float) override {}
};

class NullChimeObserver : public chime::ChimeBatteryObserver {
 public:
  void OnChimeBatteryActiveChanged(bool) override {}
  void OnEvent1(bool) override {}
};

// Converts to vdsm::ObserverInterface through BatterySaverObserver, so overriding this one method
// is enough to make an instance for Dispatch_.
class NullSaverObserver : public ondrel::BatterySaverObserver {
 public:
  void OnBatterySaverModeChanged(bool) override {}
};

class NullSender : public mojo::internal::MessageSender {
 public:
  void Send(mojo::Message message) override {}
  void SendWithResponse(mojo::Message message,
                        ResponseHandler handler) override {
    handler_ = std::move(handler);
  }
  // Stays empty until SendWithResponse runs; SubscribeReply takes the reply handler from here.
  ResponseHandler handler_;
};

template <typename Interface, typename Impl>
void Request(mojo::Message* message) {
  const char* error = nullptr;
  // The header check comes first and short-circuits, so ValidateRequest_ runs on messages whose
  // header holds, and Dispatch_ on those that passed both.
  if (!message->HasValidHeader() ||
      !Interface::ValidateRequest_(*message, &error)) {
    return;
  }
  Impl impl;
  Interface::Dispatch_(&impl, message, nullptr);
}

// The reply to the dock's subscription.
void SubscribeReply(mojo::Message* message) {
  const char* error = nullptr;
  if (!message->HasValidHeader() ||
      !ondrel::vdsm::ProcessSetupInterface::ValidateResponse_(*message,
                                                              &error)) {
    return;
  }
  NullSender sender;
  ondrel::vdsm::ProcessSetupInterfaceProxy proxy(&sender);
  mojo::PendingRemote<ondrel::vdsm::ObserverInterface> observer;
  auto receiver = observer.InitWithNewPipeAndPassReceiver();
  // The subscription is made just to obtain the handler that decodes its reply; NullSender drops
  // the request itself.
  proxy.Subscribe(std::move(observer), "power_service", {}, {},
                  base::BindOnce([](const std::vector<bool>&,
                                    const std::vector<bool>&) {}));
  // Validation also lets through replies to methods 1 and 2, but the stored handler belongs to
  // Subscribe, method 0, and must not read another method's reply.
  if (message->name() == 0 && sender.handler_)
    std::move(sender.handler_).Run(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetMinLogLevel(logging::LOGGING_FATAL);
  // data[0] below needs one byte. An input of exactly one byte goes on as an empty message, which
  // meets HasValidHeader before anything else.
  if (size == 0)
    return 0;
  mojo::Message message = mojo::test::MessageFromBytes(
      std::vector<uint8_t>(data + 1, data + size));
  // The remainder is 0 to 4, so the cases cover every input: a first byte of 7 gives 2, the chime
  // observer.
  switch (data[0] % 5) {
    case 0:
      Request<battery::BatteryObserver, NullBatteryObserver>(&message);
      break;
    case 1:
      Request<battery::BatteryTemperatureObserver, NullBatteryObserver>(
          &message);
      break;
    case 2:
      Request<chime::ChimeBatteryObserver, NullChimeObserver>(&message);
      break;
    case 3:
      Request<ondrel::vdsm::ObserverInterface, NullSaverObserver>(&message);
      break;
    case 4:
      SubscribeReply(&message);
      break;
  }
  return 0;
}
