// The hook through which the daemon's start-up code hands its broker
// connector to the hosted program. The program supplies
// CreateUsbDockProcess; the returned object lives for the life of the
// process.
#ifndef EXTERNAL_MOJO_STANDALONE_HOSTED_PROCESS_H_
#define EXTERNAL_MOJO_STANDALONE_HOSTED_PROCESS_H_

#include <memory>

namespace ondrel {

class ExternalConnector;

class HostedProcess {
 public:
  virtual ~HostedProcess() = default;
};

// |connector| outlives the returned object.
std::unique_ptr<HostedProcess> CreateUsbDockProcess(
    ExternalConnector* connector);

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_STANDALONE_HOSTED_PROCESS_H_
