/*
 * Stores the connector before building the hosted process, which receives only a raw pointer to
 * it.
 */
#include <utility>

#include "external_mojo/standalone/start_up.h"

namespace ondrel {

void OnConnected(ProcessState* state,
                 std::unique_ptr<ExternalConnector> connector) {
  state->connector = std::move(connector);
  state->process = CreateUsbDockProcess(state->connector.get());
}

}  // namespace ondrel
