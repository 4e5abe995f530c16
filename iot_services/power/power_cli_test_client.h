// Test support: runs one "power" debug command through the broker, as the
// command-line tool does, and collects its output and final status.

#ifndef IOT_SERVICES_POWER_POWER_CLI_TEST_CLIENT_H_
#define IOT_SERVICES_POWER_POWER_CLI_TEST_CLIENT_H_

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/test/test_util.h"
#include "iot_services/cli/mojom/cli.mojom.h"
#include "iot_services/cli/responder_wrapper.h"
#include "iot_services/power/power_service.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {

// The output is the text of all reads joined in order; failed is set only when the last status is
// kFailed.
struct PowerCliResult {
  std::string output;
  bool failed = false;
};

// Blocks the caller by running the task loop until the command has ended. The words start with the
// subcommand, for example "querymode", without "power" in front.
inline PowerCliResult RunPowerCommand(ExternalConnector* connector,
                                      const std::vector<std::string>& words) {
  mojo::Remote<iot::cli::mojom::Responder> responder;
  connector->BindInterface(kPowerServiceName,
                           responder.BindNewPipeAndPassReceiver(), true);
  mojo::Remote<iot::cli::mojom::ResponseStream> stream;
  // The callback writes through a pointer to the local stream, so the function must not return
  // before the reply; the wait below ensures that.
  responder->Run(
      words,
      base::BindOnce(
          [](mojo::Remote<iot::cli::mojom::ResponseStream>* stream,
             mojo::PendingRemote<iot::cli::mojom::ResponseStream> pending) {
            stream->Bind(std::move(pending));
          },
          &stream));
  test::RunUntil([&] { return stream.is_bound(); });
  PowerCliResult result;
  // Starting from kMoreOutput makes the loop read at least once.
  int32_t status = ResponderWrapper::kMoreOutput;
  while (status == ResponderWrapper::kMoreOutput) {
    bool answered = false;
    stream->Read(base::BindOnce(
        [](PowerCliResult* result, int32_t* status, bool* answered,
           const std::string& text, int32_t read_status) {
          result->output += text;
          *status = read_status;
          *answered = true;
        },
        &result, &status, &answered));
    // Waiting here keeps a single read outstanding and keeps the flag, a local of this loop pass,
    // alive until the callback has set it.
    test::RunUntil([&] { return answered; });
  }
  result.failed = status == ResponderWrapper::kFailed;
  // The service's end of the stream lives until it has seen this one close.
  stream.reset();
  // Runs the tasks that closing the stream leaves behind before the caller goes on.
  base::RunLoop().RunUntilIdle();
  return result;
}

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_POWER_CLI_TEST_CLIENT_H_
