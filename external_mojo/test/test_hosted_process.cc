// The process factory of the test daemon: one test service, registered
// as "test_service".
#include <memory>

#include "external_mojo/standalone/hosted_process.h"
#include "external_mojo/test/test_service.h"

namespace ondrel {
namespace {

class TestHostedProcess : public HostedProcess {
 public:
  explicit TestHostedProcess(ExternalConnector* connector)
      : service_(connector, test::kTestServiceName) {}

 private:
  test::TestService service_;
};

}  // namespace

std::unique_ptr<HostedProcess> CreateUsbDockProcess(
    ExternalConnector* connector) {
  return std::make_unique<TestHostedProcess>(connector);
}

}  // namespace ondrel
