// Process-wide set-up of the daemon and the pieces of its start-up that
// tests reach directly.
#ifndef EXTERNAL_MOJO_STANDALONE_START_UP_H_
#define EXTERNAL_MOJO_STANDALONE_START_UP_H_

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/standalone/hosted_process.h"

namespace ondrel {

inline constexpr char kDefaultBrokerPath[] = "/tmp/quillo_mojo_broker";

// What start-up keeps for the life of the process.
struct ProcessState {
  std::unique_ptr<HostedProcess> process;
  std::unique_ptr<ExternalConnector> connector;
};

// Locale (numbers in the "C" form), command line, logging, feature list
// and SIGPIPE ignored.
void InitializeProcess(int argc, char** argv);

// For programs that refuse what they do not know: the first switch of the
// process command line (as written) that neither InitializeProcess nor
// |own_switches| reads, else nullopt. Arguments are the program's own.
std::optional<std::string> FindUnknownSwitch(
    std::initializer_list<std::string_view> own_switches);

// "quillo-mojo-broker-path" when present (even empty), else the default.
std::string GetBrokerPath();

// Keeps |connector| in |state| and builds the hosted process over it.
void OnConnected(ProcessState* state,
                 std::unique_ptr<ExternalConnector> connector);

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_STANDALONE_START_UP_H_
