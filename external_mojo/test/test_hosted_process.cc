// The process factory of the test daemon: one test service, registered
// as "test_service".
#include <memory>

#include "external_mojo/standalone/hosted_process.h"
#include "external_mojo/test/test_service.h"

namespace ondrel {
namespace {

// Owns the service by value, so the service registers while this object is being built and is
// destroyed with it.
class TestHostedProcess : public HostedProcess {
 public:
  // The service keeps this pointer and uses it at each registration, so the connector must stay
  // valid as long as this object can be called back.
  explicit TestHostedProcess(ExternalConnector* connector)
      : service_(connector, test::kTestServiceName) {}

 private:
  test::TestService service_;
};

}  // namespace

std::string_view HostedProgramUsage() {
  return R"(Usage: test_dockhost [SWITCH...]

Runs the daemon's start-up with one service, "test_service" (debug
commands: echo WORDS, fail, hang), registered with the broker, until
SIGTERM or SIGINT. Takes the daemon's switches; like the daemon, it ignores
switches it does not use.
)";
}

// TestService's constructor registers it, so the caller has no further call to make.
std::unique_ptr<HostedProcess> CreateUsbDockProcess(
    ExternalConnector* connector) {
  return std::make_unique<TestHostedProcess>(connector);
}

}  // namespace ondrel
