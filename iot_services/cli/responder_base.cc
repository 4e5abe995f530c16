#include "iot_services/cli/responder_base.h"

#include <memory>
#include <utility>

#include "mojo/public/cpp/bindings/self_owned_receiver.h"

namespace ondrel {
namespace {

// The tool's end of one command's output; closing it closes the wrapper.
class ResponseStreamImpl : public iot::cli::mojom::ResponseStream {
 public:
  explicit ResponseStreamImpl(base::scoped_refptr<ResponderWrapper> wrapper)
      : wrapper_(std::move(wrapper)) {}
  ~ResponseStreamImpl() override { wrapper_->Close(); }

  void Read(ReadCallback callback) override {
    wrapper_->OnReadRequest(std::move(callback));
  }

 private:
  base::scoped_refptr<ResponderWrapper> wrapper_;
};

}  // namespace

ResponderBase::ResponderBase(std::string usage, int timeout_ms)
    : usage_(std::move(usage)), timeout_ms_(timeout_ms) {}

ResponderBase::~ResponderBase() = default;

void ResponderBase::AddReceiver(
    mojo::PendingReceiver<iot::cli::mojom::Responder> receiver) {
  receivers_.Add(this, std::move(receiver));
}

void ResponderBase::GetTimeout(GetTimeoutCallback callback) {
  std::move(callback).Run(static_cast<uint32_t>(timeout_ms_));
}

void ResponderBase::GetUsage(GetUsageCallback callback) {
  std::move(callback).Run(usage_);
}

void ResponderBase::Run(const std::vector<std::string>& args,
                        RunCallback callback) {
  auto wrapper = base::MakeRefCounted<ResponderWrapper>();
  mojo::PendingRemote<iot::cli::mojom::ResponseStream> stream;
  mojo::MakeSelfOwnedReceiver(std::make_unique<ResponseStreamImpl>(wrapper),
                              stream.InitWithNewPipeAndPassReceiver());
  std::move(callback).Run(std::move(stream));
  HandleCommand(args, std::move(wrapper));
}

}  // namespace ondrel
