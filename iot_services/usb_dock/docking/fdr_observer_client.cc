/*
 * Start stores the callback and calls Connect, which sets up both pipes. A disconnect schedules
 * Connect again through the backoff, and each state received resets the backoff before it reaches
 * the callback.
 */
#include "iot_services/usb_dock/docking/fdr_observer_client.h"

#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "iot_services/fdr/fdr_service.h"

namespace ondrel {

FdrObserverClient::FdrObserverClient(ExternalConnector* connector)
    : connector_(connector) {}

// The callback goes first, then the receiver and the remote (closing both
// pipes).
FdrObserverClient::~FdrObserverClient() {
  event_callback_.Reset();
  receiver_.reset();
  fdr_service_.reset();
}

void FdrObserverClient::Start(EventCallback callback) {
  CHECK(callback) << "FdrObserverClient needs an event callback";
  CHECK(!event_callback_) << "FdrObserverClient started twice";
  event_callback_ = std::move(callback);
  Connect();
}

void FdrObserverClient::Connect() {
  backoff_.OnConnecting();
  // On a reconnection both ends still hold the old pipe, and neither can be bound again until it
  // is reset. The reset also drops the disconnect handler, so it is set anew each time.
  fdr_service_.reset();
  connector_->BindInterface(kFdrServiceName,
                            fdr_service_.BindNewPipeAndPassReceiver(),
                            /*async=*/true);
  fdr_service_.set_disconnect_handler(base::BindOnce(
      &FdrObserverClient::OnServiceDisconnected, base::Unretained(this)));
  receiver_.reset();
  fdr_service_->AddObserver(receiver_.BindNewPipeAndPassRemote());
}

void FdrObserverClient::OnServiceDisconnected() {
  LOG(WARNING) << "Lost connection to the factory-reset service, reconnecting.";
  backoff_.Reconnect(FROM_HERE,
                     base::BindOnce(&FdrObserverClient::Connect,
                                    base::Unretained(this)));
}

void FdrObserverClient::OnFdrStateChanged(iot::fdr::mojom::FdrState state) {
  // Only a state that arrives proves the service answers; the asynchronous bind does not.
  backoff_.OnSuccess();
  event_callback_.Run(static_cast<int>(state));
}

}  // namespace ondrel
