// A hosted service for tests: offers the echo debug-command handler,
// registers under its name and again after every broker reset.
#ifndef EXTERNAL_MOJO_TEST_TEST_SERVICE_H_
#define EXTERNAL_MOJO_TEST_TEST_SERVICE_H_

#include <string>

#include "base/callback_list.h"
#include "base/functional/bind.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/public/cpp/external_service.h"
#include "external_mojo/test/echo_responder.h"

namespace ondrel::test {

inline constexpr char kTestServiceName[] = "test_service";

class TestService : public ExternalService {
 public:
  TestService(ExternalConnector* connector, std::string name)
      : connector_(connector), name_(std::move(name)) {
    // The binder holds a plain pointer to responder_, so it must not run once this object is gone.
    AddInterface<iot::cli::mojom::Responder>(base::BindRepeating(
        &ResponderBase::AddReceiver, base::Unretained(&responder_)));
    // Dropping the subscription removes the callback. subscription_ is declared last and so
    // destroyed first, which ends the callbacks to this object while name_ and responder_ still
    // exist.
    subscription_ = connector_->AddConnectionErrorCallback(
        base::BindRepeating(&TestService::Register, base::Unretained(this)));
    // The callback covers only later connection errors, so the first registration is made here.
    Register();
  }

 private:
  void Register() { connector_->RegisterService(name_, this); }

  ExternalConnector* const connector_;
  const std::string name_;
  EchoResponder responder_;
  base::CallbackListSubscription subscription_;
};

}  // namespace ondrel::test

#endif  // EXTERNAL_MOJO_TEST_TEST_SERVICE_H_
