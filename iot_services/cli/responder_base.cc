#include "iot_services/cli/responder_base.h"

#include <memory>
#include <string>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "mojo/public/cpp/bindings/self_owned_receiver.h"

namespace ondrel {
namespace {

// The tool's end of one command's output; closing it closes the wrapper
// and runs |on_closed|.
class ResponseStreamImpl : public iot::cli::mojom::ResponseStream {
 public:
  ResponseStreamImpl(base::scoped_refptr<ResponderWrapper> wrapper,
                     base::OnceClosure on_closed)
      : wrapper_(std::move(wrapper)), on_closed_(std::move(on_closed)) {}
  ~ResponseStreamImpl() override {
    wrapper_->Close();
    std::move(on_closed_).Run();
  }

  void Read(ReadCallback callback) override {
    wrapper_->OnReadRequest(std::move(callback));
  }

 private:
  base::scoped_refptr<ResponderWrapper> wrapper_;
  base::OnceClosure on_closed_;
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
  const mojo::ReceiverId client = receivers_.current_receiver();
  if (TooManyOpenStreams(client)) {
    // Its replies waiting unread go with it.
    receivers_.RemoveDiscardingUnsent(client);
    return;
  }
  ++open_streams_[client];
  ++open_stream_count_;
  auto wrapper = base::MakeRefCounted<ResponderWrapper>();
  mojo::PendingRemote<iot::cli::mojom::ResponseStream> stream;
  mojo::MakeSelfOwnedReceiver(
      std::make_unique<ResponseStreamImpl>(
          wrapper, base::BindOnce(&ResponderBase::OnStreamClosed,
                                  weak_factory_.GetWeakPtr(), client)),
      stream.InitWithNewPipeAndPassReceiver());
  std::move(callback).Run(std::move(stream));
  HandleCommand(args, std::move(wrapper));
}

bool ResponderBase::TooManyOpenStreams(mojo::ReceiverId client) {
  auto it = open_streams_.find(client);
  const size_t of_client = it == open_streams_.end() ? 0 : it->second;
  if (of_client < kMaxOpenStreamsPerClient &&
      open_stream_count_ < kMaxOpenStreams)
    return false;
  size_t held_back;
  if (refused_runs_log_.ShouldLog(&held_back)) {
    LOG(WARNING) << "Refused a debug command and closed its connection: "
                 << (of_client >= kMaxOpenStreamsPerClient
                         ? std::to_string(of_client) +
                               " output streams are open on it (at most " +
                               std::to_string(kMaxOpenStreamsPerClient) + ")"
                         : std::to_string(open_stream_count_) +
                               " output streams are open (at most " +
                               std::to_string(kMaxOpenStreams) + ")")
                 << base::LogRateLimiter::HeldBack(held_back);
  }
  return true;
}

void ResponderBase::OnStreamClosed(mojo::ReceiverId client) {
  auto it = open_streams_.find(client);
  if (--it->second == 0)
    open_streams_.erase(it);
  --open_stream_count_;
}

}  // namespace ondrel
