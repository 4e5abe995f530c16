// A debug-command handler for tests: "echo <words>" prints the words,
// "fail" fails, "hang" never finishes.
#ifndef EXTERNAL_MOJO_TEST_ECHO_RESPONDER_H_
#define EXTERNAL_MOJO_TEST_ECHO_RESPONDER_H_

#include <string>
#include <vector>

#include "iot_services/cli/responder_base.h"

namespace ondrel::test {

class EchoResponder : public ResponderBase {
 public:
  static constexpr int kTimeoutMs = 1000;
  EchoResponder() : ResponderBase("echo <words> | fail | hang", kTimeoutMs) {}

 protected:
  void HandleCommand(const std::vector<std::string>& args,
                     base::scoped_refptr<ResponderWrapper> wrapper) override {
    if (!args.empty() && args[0] == "hang")
      return;
    if (args.empty() || args[0] != "echo") {
      *wrapper << "unknown command\n";
      wrapper->Finish(/*failed=*/true);
      return;
    }
    for (size_t i = 1; i < args.size(); ++i)
      *wrapper << (i > 1 ? " " : "") << args[i];
    *wrapper << "\n";
    wrapper->Finish(/*failed=*/false);
  }
};

}  // namespace ondrel::test

#endif  // EXTERNAL_MOJO_TEST_ECHO_RESPONDER_H_
