/*
 * Puts a fake service on the broker under its name, again whenever the connector reports a
 * connection error, and writes raw bytes straight to a pipe, past the typed bindings.
 */
#include "testing/power_peers/fake_peer_service.h"

#include "mojo/core/endpoint.h"

namespace ondrel {

FakePeerService::FakePeerService(ExternalConnector* connector,
                                 std::string service_name)
    : connector_(connector), service_name_(std::move(service_name)) {
  // Unretained holds because the subscription is a member: destroying this object ends the
  // callback.
  broker_reset_subscription_ = connector_->AddConnectionErrorCallback(
      base::BindRepeating(&FakePeerService::Register, base::Unretained(this)));
  Register();
}

FakePeerService::~FakePeerService() = default;

void FakePeerService::Register() {
  connector_->RegisterService(service_name_, this);
}

// static
void FakePeerService::SendRaw(const mojo::ScopedMessagePipeHandle& pipe,
                              std::vector<uint8_t> bytes) {
  mojo::core::RawMessage message;
  message.bytes = std::move(bytes);
  pipe.endpoint()->Send(std::move(message));
}

}  // namespace ondrel
