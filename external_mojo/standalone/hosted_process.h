// The hook through which the daemon's start-up code hands its broker
// connector to the hosted program. The program supplies
// CreateUsbDockProcess and HostedProgramUsage; the returned object lives for
// the life of the process.
#ifndef EXTERNAL_MOJO_STANDALONE_HOSTED_PROCESS_H_
#define EXTERNAL_MOJO_STANDALONE_HOSTED_PROCESS_H_

#include <memory>
#include <string_view>

namespace ondrel {

class ExternalConnector;

class HostedProcess {
 public:
  virtual ~HostedProcess() = default;
};

// |connector| outlives the returned object.
std::unique_ptr<HostedProcess> CreateUsbDockProcess(
    ExternalConnector* connector);

// The program's part of "--help": what it is and the switches it reads.
// The start-up code prints it, then the options of its own, and exits.
std::string_view HostedProgramUsage();

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_STANDALONE_HOSTED_PROCESS_H_
