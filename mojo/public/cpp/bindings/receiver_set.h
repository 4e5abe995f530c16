// Any number of receivers of one interface; each is removed when its pipe
// closes. While a call is dispatched, current_receiver() names the receiver
// it came on, so that one implementation can tell its clients apart.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_SET_H_
#define MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_SET_H_

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "mojo/public/cpp/bindings/receiver.h"

namespace mojo {

using ReceiverId = uint64_t;

template <typename Interface>
class ReceiverSet {
 public:
  ReceiverSet() = default;
  ReceiverSet(const ReceiverSet&) = delete;
  ReceiverSet& operator=(const ReceiverSet&) = delete;

  ReceiverId Add(Interface* impl, PendingReceiver<Interface> pending) {
    ReceiverId id = next_id_++;
    auto receiver = std::make_unique<Receiver<Interface>>(impl);
    receiver->set_unsent_limits(unsent_limits_);
    receiver->set_dispatch_observer(base::BindRepeating(
        &ReceiverSet::OnDispatch, weak_factory_.GetWeakPtr(), id));
    receiver->Bind(std::move(pending));
    if (receiver->is_bound()) {
      receiver->set_disconnect_handler(
          base::BindOnce(&ReceiverSet::OnDisconnect,
                         weak_factory_.GetWeakPtr(), id));
    }
    receivers_.emplace(id, std::move(receiver));
    return id;
  }

  bool Remove(ReceiverId id) { return receivers_.erase(id) > 0; }
  // Like Remove, but what was sent on the receiver's pipe and waits for
  // its socket is dropped instead of written: the pipe closes at once and
  // its queue is freed (for a peer that does not read).
  bool RemoveDiscardingUnsent(ReceiverId id) {
    auto it = receivers_.find(id);
    if (it == receivers_.end())
      return false;
    it->second->ResetDiscardingUnsent();
    receivers_.erase(it);
    return true;
  }
  void Clear() { receivers_.clear(); }
  bool empty() const { return receivers_.empty(); }
  size_t size() const { return receivers_.size(); }
  bool HasReceiver(ReceiverId id) const { return receivers_.count(id) > 0; }

  // Runs after a receiver has been removed because its pipe closed;
  // current_receiver() names it meanwhile.
  void set_disconnect_handler(base::RepeatingClosure handler) {
    disconnect_handler_ = std::move(handler);
  }
  // The receiver whose call is being dispatched, or whose pipe has just
  // closed (in the disconnect handler); 0 at other times. Work nested in a
  // call (a run loop inside it) names its own receiver while it runs and
  // the call's again after.
  ReceiverId current_receiver() const { return current_receiver_; }

  // See Receiver::QueuedOutgoingBytes; 0 for an unknown id.
  size_t QueuedOutgoingBytes(ReceiverId id) const {
    auto it = receivers_.find(id);
    return it == receivers_.end() ? 0 : it->second->QueuedOutgoingBytes();
  }

  // What may wait unsent on each receiver's pipe before it is closed and
  // removed (see unsent_limits.h; the disconnect handler runs, naming it);
  // kDefaultUnsentLimits unless set. Applies to the receivers present and
  // to those added later.
  void set_unsent_limits(UnsentLimits limits) {
    unsent_limits_ = limits;
    for (auto& [id, receiver] : receivers_)
      receiver->set_unsent_limits(limits);
  }
  UnsentLimits unsent_limits() const { return unsent_limits_; }

 private:
  // A call may run a nested loop that dispatches another: each restores
  // the receiver that was current when it began.
  void OnDispatch(ReceiverId id, bool starting) {
    if (starting) {
      outer_receivers_.push_back(current_receiver_);
      current_receiver_ = id;
    } else {
      current_receiver_ = outer_receivers_.back();
      outer_receivers_.pop_back();
    }
  }

  void OnDisconnect(ReceiverId id) {
    receivers_.erase(id);
    if (!disconnect_handler_)
      return;
    const ReceiverId outer = current_receiver_;
    current_receiver_ = id;
    base::WeakPtr<ReceiverSet> self = weak_factory_.GetWeakPtr();
    disconnect_handler_.Run();  // May destroy this set.
    if (self)
      current_receiver_ = outer;
  }

  ReceiverId next_id_ = 1;
  UnsentLimits unsent_limits_ = kDefaultUnsentLimits;
  ReceiverId current_receiver_ = 0;
  // The receivers current when the calls under way began, innermost last.
  std::vector<ReceiverId> outer_receivers_;
  std::map<ReceiverId, std::unique_ptr<Receiver<Interface>>> receivers_;
  base::RepeatingClosure disconnect_handler_;
  base::WeakPtrFactory<ReceiverSet> weak_factory_{this};
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_SET_H_
