// The service side of the debug-command protocol. A command handler
// derives from it and implements HandleCommand, writing to the wrapper and
// ending with Finish, at once or later from any sequence.
#ifndef IOT_SERVICES_CLI_RESPONDER_BASE_H_
#define IOT_SERVICES_CLI_RESPONDER_BASE_H_

#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "iot_services/cli/mojom/cli.mojom.h"
#include "iot_services/cli/responder_wrapper.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/receiver_set.h"

namespace ondrel {

class ResponderBase : public iot::cli::mojom::Responder {
 public:
  ResponderBase(std::string usage, int timeout_ms);
  ResponderBase(const ResponderBase&) = delete;
  ResponderBase& operator=(const ResponderBase&) = delete;
  ~ResponderBase() override;

  // For the service's interface bundle.
  void AddReceiver(mojo::PendingReceiver<iot::cli::mojom::Responder> receiver);

  // iot::cli::mojom::Responder:
  void GetTimeout(GetTimeoutCallback callback) override;
  void GetUsage(GetUsageCallback callback) override;
  void Run(const std::vector<std::string>& args, RunCallback callback) override;

 protected:
  virtual void HandleCommand(const std::vector<std::string>& args,
                             base::scoped_refptr<ResponderWrapper> wrapper) = 0;

 private:
  const std::string usage_;
  const int timeout_ms_;
  mojo::ReceiverSet<iot::cli::mojom::Responder> receivers_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_CLI_RESPONDER_BASE_H_
