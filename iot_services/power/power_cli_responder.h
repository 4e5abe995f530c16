// The debug command "power" of the power service, on builds without a
// release channel (build type 0): mock the published mode ("mockmode"),
// show it ("querymode"), and override one input of one state machine
// ("mockfloatinput", "mockboolinput").

#ifndef IOT_SERVICES_POWER_POWER_CLI_RESPONDER_H_
#define IOT_SERVICES_POWER_POWER_CLI_RESPONDER_H_

#include <map>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/memory/scoped_refptr.h"
#include "iot_services/cli/responder_base.h"

namespace ondrel {

class PowerService;

class PowerCliResponder : public ResponderBase {
 public:
  static const char kUsage[];
  static constexpr int kTimeoutMs = 1000;

  // |service| owns the responder. The commands exist only when the
  // service's build type is 0.
  explicit PowerCliResponder(PowerService* service);
  PowerCliResponder(const PowerCliResponder&) = delete;
  PowerCliResponder& operator=(const PowerCliResponder&) = delete;
  ~PowerCliResponder() override;

 protected:
  // ResponderBase:
  void HandleCommand(const std::vector<std::string>& args,
                     base::scoped_refptr<ResponderWrapper> wrapper) override;

 private:
  // Each gets the parsed command line, whose first argument is the
  // command's name, and ends the command.
  using Handler = void (PowerCliResponder::*)(const base::CommandLine&,
                                              ResponderWrapper*);

  void MockMode(const base::CommandLine& command, ResponderWrapper* wrapper);
  void QueryMode(const base::CommandLine& command, ResponderWrapper* wrapper);
  void MockInput(const base::CommandLine& command, ResponderWrapper* wrapper);

  PowerService* const service_;
  std::map<std::string, Handler> handlers_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_POWER_CLI_RESPONDER_H_
