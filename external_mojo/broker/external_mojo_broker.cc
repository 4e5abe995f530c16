/*
 * Ties the broker's two halves together: a ConnectorImpl that holds the clients and routes their
 * binds, and a ReadWatcher that gets the listening socket and a raw pointer to the connector. The
 * connector is built first and destroyed last. A direct pipe goes straight to the connector, so it
 * needs no socket, and the counts for tests are read from there too.
 */
#include "external_mojo/broker/external_mojo_broker.h"

#include <utility>

#include "base/logging.h"
#include "external_mojo/broker/connector_impl.h"
#include "external_mojo/broker/read_watcher.h"
#include "mojo/public/cpp/platform/platform_handle.h"

namespace ondrel {
namespace {

// Creates the listening socket with kSocketMode, given before it listens
// (the process's umask is left alone: other threads create files
// meanwhile); an invalid handle when the mode cannot be set.
mojo::PlatformHandle CreateListener(const std::string& path) {
  return mojo::NamedPlatformChannel({path, ExternalMojoBroker::kSocketMode})
      .TakeServerEndpoint()
      .TakePlatformHandle();
}

}  // namespace

ExternalMojoBroker::ExternalMojoBroker(const std::string& broker_path)
    : connector_(std::make_unique<ConnectorImpl>()) {
  LOG(INFO) << "Initializing external mojo broker at: " << broker_path;
  read_watcher_ = std::make_unique<ReadWatcher>(connector_.get(),
                                                CreateListener(broker_path));
}

ExternalMojoBroker::~ExternalMojoBroker() {
  // The watcher holds the raw pointer it was given at construction, so it has to be gone before
  // the connector is.
  read_watcher_.reset();
  connector_.reset();
}

void ExternalMojoBroker::BindConnector(
    mojo::PendingReceiver<external_mojo::mojom::ExternalConnector> receiver) {
  connector_->AddReceiver(std::move(receiver));
}

bool ExternalMojoBroker::is_listening() const {
  return read_watcher_->is_listening();
}

// Counts pipes in the connector's receiver set, whereas ClientCountForTesting counts connections:
// a cloned pipe raises this number and leaves the other as it was.
size_t ExternalMojoBroker::ConnectionCountForTesting() const {
  return connector_->receiver_count();
}

size_t ExternalMojoBroker::ClientCountForTesting() const {
  return connector_->connection_count();
}

void ExternalMojoBroker::EndClientsForTesting() {
  connector_->EndAllConnections();
}

size_t ExternalMojoBroker::WaitingBindCountForTesting() const {
  return connector_->waiting_bind_count();
}

size_t ExternalMojoBroker::UnsentReplyBytesForTesting() const {
  return connector_->UnsentReplyBytes();
}

size_t ExternalMojoBroker::UnsentBindCountForTesting() const {
  return connector_->UnsentBindCount();
}

}  // namespace ondrel
