// FdrObserverClient: the dock's follower of the factory-reset service. It
// binds the service "fdr" through the broker, registers itself as an
// observer and hands every reset state it hears (0 idle, 1 pre-countdown,
// 2 countdown, 3 reset starting) to a callback, unfiltered.
//
// A lost connection is re-established at once; a service that keeps
// refusing or dropping it is asked again less and less often (100 ms
// doubling to 5 s) until it answers. The service tells a new observer the
// current state, so the callback hears it again after every reconnection.

#ifndef IOT_SERVICES_USB_DOCK_DOCKING_FDR_OBSERVER_CLIENT_H_
#define IOT_SERVICES_USB_DOCK_DOCKING_FDR_OBSERVER_CLIENT_H_

#include "base/functional/callback.h"
#include "base/reconnect_backoff.h"
#include "iot_services/fdr/mojom/fdr.mojom.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {

class ExternalConnector;

class FdrObserverClient : public iot::fdr::mojom::FdrObserver {
 public:
  using EventCallback = base::RepeatingCallback<void(int state)>;

  // |connector| is not owned and outlives the client.
  explicit FdrObserverClient(ExternalConnector* connector);
  FdrObserverClient(const FdrObserverClient&) = delete;
  FdrObserverClient& operator=(const FdrObserverClient&) = delete;
  ~FdrObserverClient() override;

  // Once, with a callback that is not null.
  void Start(EventCallback callback);

  // iot::fdr::mojom::FdrObserver:
  void OnFdrStateChanged(iot::fdr::mojom::FdrState state) override;

 private:
  void Connect();
  void OnServiceDisconnected();

  ExternalConnector* const connector_;
  mojo::Remote<iot::fdr::mojom::FdrService> fdr_service_;
  mojo::Receiver<iot::fdr::mojom::FdrObserver> receiver_{this};
  EventCallback event_callback_;
  // Declared last: its pending reconnection dies first.
  base::ReconnectBackoff backoff_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_DOCKING_FDR_OBSERVER_CLIENT_H_
