// Feeds arbitrary bytes and pipe handles, as one message, to the generated
// request and response validators of the test interfaces (among them native
// structs, big buffers, fixed-size arrays and data-pipe ends) and
// dispatches whatever passes. Input: first byte = number of pipe handles
// (mod 4), then the message bytes. Nothing may crash, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "mojo/public/cpp/bindings/lib/interface_support.h"
#include "mojo/test/fake_responder.h"
#include "mojo/test/fuzz_message.h"
#include "mojo/test/mojom/test_types.mojom.h"

namespace {

// Tries one fuzz input four ways: as a request to Echo, Responder and Streamer, then as a response
// to Echo. The Fuzz* implementations mostly hand decoded arguments straight to their callbacks, so
// a request that gets through also exercises the reply path. For the response direction,
// NullSender sends nothing and keeps the reply handlers that a proxy registers, keyed by message
// name, so the fuzzed message can be run through the matching one.
class NullSender : public mojo::internal::MessageSender {
 public:
  void Send(mojo::Message message) override {}
  void SendWithResponse(mojo::Message message,
                        ResponseHandler handler) override {
    handlers[message.name()] = std::move(handler);
  }
  std::map<uint32_t, ResponseHandler> handlers;
};

class FuzzEcho : public mojo::test::mojom::Echo {
 public:
  void EchoString(const std::string& text,
                  EchoStringCallback callback) override {
    std::move(callback).Run(text);
  }
  void EchoEverything(mojo::test::mojom::EverythingPtr value,
                      EchoEverythingCallback callback) override {
    std::move(callback).Run(std::move(value));
  }
  void Ping(int32_t number) override {}
  void PassCarrier(mojo::test::mojom::CarrierPtr carrier,
                   PassCarrierCallback callback) override {
    std::move(callback).Run(std::move(carrier));
  }
  // Destroys the callback without running it, which covers a request that never gets its reply.
  void DropResponse(DropResponseCallback callback) override {}
  void ReportBad() override {}
  // Ignores the depth, which comes from the input: a huge value costs no more than 0.
  void BuildTree(int32_t depth, BuildTreeCallback callback) override {
    std::move(callback).Run(mojo::test::mojom::Tree::New());
  }
};

class FuzzStreamer : public mojo::test::mojom::Streamer {
 public:
  // Reads nothing; the handle closes when the parameter is destroyed.
  void Drain(mojo::ScopedDataPipeConsumerHandle consumer,
             DrainCallback callback) override {
    std::move(callback).Run("");
  }
  void Fill(mojo::ScopedDataPipeProducerHandle producer,
            const std::string& text) override {}
  void Carry(mojo::test::mojom::CargoPtr cargo,
             CarryCallback callback) override {
    std::move(callback).Run(std::move(cargo));
  }
};

void FuzzEchoResponse(const uint8_t* data, size_t size) {
  mojo::Message message = mojo::test::MakeFuzzMessage(data, size);
  mojo::internal::ValidationError error;
  // The header check comes first and short-circuits, so the validator only sees a message whose
  // header is valid.
  if (!message.HasValidHeader() ||
      !mojo::test::mojom::Echo::ValidateResponse_(message, &error)) {
    return;
  }
  NullSender sender;
  // The proxy keeps a pointer to the sender, so the sender is declared first and destroyed last.
  mojo::test::mojom::EchoProxy proxy(&sender);
  // One call for each Echo method that takes a callback; the arguments don't matter, only the
  // handler each call leaves in the sender. Ping and ReportBad have no reply, so they are not
  // called.
  proxy.EchoString("", base::BindOnce([](const std::string&) {}));
  proxy.EchoEverything(mojo::test::mojom::Everything::New(),
                       base::BindOnce([](mojo::test::mojom::EverythingPtr) {}));
  proxy.PassCarrier(mojo::test::mojom::Carrier::New(),
                    base::BindOnce([](mojo::test::mojom::CarrierPtr) {}));
  proxy.DropResponse(base::BindOnce([] {}));
  proxy.BuildTree(0, base::BindOnce([](mojo::test::mojom::TreePtr) {}));
  // A name with no stored handler is dropped here.
  auto it = sender.handlers.find(message.name());
  if (it != sender.handlers.end())
    std::move(it->second).Run(&message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initializer runs once per process, so only the first input pays for setting the log
  // level.
  static bool quiet = [] {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    return true;
  }();
  (void)quiet;
  using mojo::test::FuzzRequest;
  FuzzRequest<mojo::test::mojom::Echo, FuzzEcho>(data, size);
  FuzzRequest<mojo::test::mojom::Responder, mojo::test::FakeResponder>(data,
                                                                       size);
  FuzzRequest<mojo::test::mojom::Streamer, FuzzStreamer>(data, size);
  FuzzEchoResponse(data, size);
  // libFuzzer may keep an input in its corpus when this returns 0, even one that every validator
  // rejected.
  return 0;
}
