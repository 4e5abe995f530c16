/*
 * Serves debug commands: each accepted Run gets an output stream whose receiving end owns itself
 * and shares a ref-counted wrapper with the command handler. The handler writes to the wrapper and
 * the tool's Read calls draw from it. One id ties a stream's entry in the map, used to close it
 * early, to its charge in the quota, and both are dropped together when the stream goes.
 */
#include "iot_services/cli/responder_base.h"

#include <memory>
#include <string>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "mojo/public/cpp/bindings/quota_peer.h"

namespace ondrel {
namespace {

// The tool's end of one command's output; closing it closes the wrapper
// and runs |on_closed|.
class ResponseStreamImpl : public iot::cli::mojom::ResponseStream {
 public:
  ResponseStreamImpl(base::scoped_refptr<ResponderWrapper> wrapper,
                     base::OnceClosure on_closed)
      : wrapper_(std::move(wrapper)), on_closed_(std::move(on_closed)) {}
  // The handler may still hold the wrapper, so it is closed here to make later writes fail.
  // on_closed_ is bound to a weak pointer and does nothing if the responder went first.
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
  const base::PeerQuota::Peer peer =
      mojo::QuotaPeer(receivers_.current_maker());
  // On refusal the callback is dropped unrun; the caller learns of it from the closed connection.
  if (!MakeRoomForStream(peer)) {
    // Its replies waiting unread go with it.
    receivers_.RemoveDiscardingUnsent(client);
    return;
  }
  // Ids only count up, so a late closure cannot hit a newer stream.
  const uint64_t id = next_stream_++;
  auto wrapper = base::MakeRefCounted<ResponderWrapper>();
  mojo::PendingRemote<iot::cli::mojom::ResponseStream> stream;
  streams_[id] = mojo::MakeSelfOwnedReceiver(
      std::make_unique<ResponseStreamImpl>(
          wrapper, base::BindOnce(&ResponderBase::OnStreamClosed,
                                  weak_factory_.GetWeakPtr(), id)),
      stream.InitWithNewPipeAndPassReceiver());
  open_streams_.Add(peer, id);
  // The stream is handed over before the handler runs, so the tool can read or close it even if
  // the command never finishes.
  std::move(callback).Run(std::move(stream));
  HandleCommand(args, std::move(wrapper));
}

// The process bound comes first in effect: a process with 16 streams is refused its 17th even when
// 48 of the 64 are free.
bool ResponderBase::MakeRoomForStream(const base::PeerQuota::Peer& peer) {
  const base::PeerQuota::Decision decision = open_streams_.Check(peer);
  size_t held_back;
  switch (decision.verdict) {
    case base::PeerQuota::Verdict::kRoom:
      return true;
    case base::PeerQuota::Verdict::kRoomAfterEvicting:
      if (closed_streams_log_.ShouldLog(&held_back)) {
        LOG(WARNING) << "Closed the oldest output stream of a debug-command "
                        "user that holds "
                     << decision.evict_user_holds
                     << ", the most, to run a command of another: "
                     << open_streams_.size()
                     << " output streams are open (at most " << kMaxOpenStreams
                     << ")" << base::LogRateLimiter::HeldBack(held_back);
      }
      // Closing it releases its charge (OnStreamClosed).
      if (auto it = streams_.find(decision.evict);
          it != streams_.end() && it->second) {
        // This leads to OnStreamClosed, which erases the map entry, so the iterator must not be
        // used afterwards.
        it->second->Close();
      } else {
        // With no live receiver, no destructor will report the closure, so the charge is released
        // directly.
        OnStreamClosed(decision.evict);
      }
      return true;
    case base::PeerQuota::Verdict::kPeerFull:
    case base::PeerQuota::Verdict::kAllTaken:
      break;
  }
  if (refused_runs_log_.ShouldLog(&held_back)) {
    LOG(WARNING) << "Refused a debug command and closed its connection: "
                 << (decision.verdict == base::PeerQuota::Verdict::kPeerFull
                         ? std::to_string(decision.held_by_peer) +
                               " output streams are open for its process "
                               "(at most " +
                               std::to_string(kMaxOpenStreamsPerClient) + ")"
                         : std::to_string(open_streams_.size()) +
                               " output streams are open (at most " +
                               std::to_string(kMaxOpenStreams) + ")")
                 << base::LogRateLimiter::HeldBack(held_back);
  }
  return false;
}

// Erasing an id that is not in the map does nothing, so this also suits a charge without a map
// entry.
void ResponderBase::OnStreamClosed(uint64_t stream) {
  streams_.erase(stream);
  open_streams_.Remove(stream);
}

}  // namespace ondrel
