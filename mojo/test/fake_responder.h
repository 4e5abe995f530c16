// A debug-command responder for tests: fixed time-out and usage, and a
// record of every command it ran.
#ifndef MOJO_TEST_FAKE_RESPONDER_H_
#define MOJO_TEST_FAKE_RESPONDER_H_

#include <string>
#include <utility>
#include <vector>

#include "mojo/test/mojom/test_types.mojom.h"

namespace mojo::test {

class FakeResponder : public mojom::Responder {
 public:
  void GetTimeout(GetTimeoutCallback callback) override {
    std::move(callback).Run(3000);
  }
  void GetUsage(GetUsageCallback callback) override {
    std::move(callback).Run("usage");
  }
  void Run(const std::vector<std::string>& args,
           RunCallback callback) override {
    runs.push_back(args);
    PendingRemote<mojom::ResponseStream> stream;
    streams.push_back(stream.InitWithNewPipeAndPassReceiver());
    std::move(callback).Run(std::move(stream));
  }

  std::vector<std::vector<std::string>> runs;
  std::vector<PendingReceiver<mojom::ResponseStream>> streams;
};

}  // namespace mojo::test

#endif  // MOJO_TEST_FAKE_RESPONDER_H_
