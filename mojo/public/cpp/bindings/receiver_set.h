// Receivers of one interface; each is removed when its pipe closes. While a
// call is dispatched, current_receiver() names the receiver it came on, so
// that one implementation can tell its clients apart, and current_maker()
// who made that receiver's pipe, to charge what the call makes it keep to.
//
// A set holds at most max_receivers() (kDefaultMaxReceivers unless its owner
// sets another): a peer may bind pipes at will, even both ends of one pipe,
// which then only talk to each other and would never close. A receiver
// added beyond the bound makes room by closing the receiver that has gone
// longest without a message (bound time counts as a message), as if its
// peer had gone: the disconnect handler runs, naming it. Pipes this process
// made itself (its own clients, see PipeMaker) go only when no other
// process's pipe is left to close, so that a flood of another's pipes does
// not cut the process's own connections. One WARNING line
// tells of it, at most once per 10 s for the process
// (lib/receiver_eviction_log.h).
#ifndef MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_SET_H_
#define MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_SET_H_

#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/time/time.h"
#include "mojo/public/cpp/bindings/lib/receiver_eviction_log.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo {

using ReceiverId = uint64_t;

// Far above what an honest set holds (a connection or two per client of a
// service, a pipe per logger of the process), and each receiver is a
// descriptor: the process's default limit of 1,024 keeps room for others.
inline constexpr size_t kDefaultMaxReceivers = 256;

template <typename Interface>
class ReceiverSet {
 public:
  ReceiverSet() = default;
  ReceiverSet(const ReceiverSet&) = delete;
  ReceiverSet& operator=(const ReceiverSet&) = delete;

  // At the bound, closes the receiver idle longest first (see above); its
  // disconnect handler runs before this returns. Returns 0 when that
  // handler destroyed the set (|pending| is then closed).
  // An invalid |pending| adds nothing (returns 0) and closes nothing.
  ReceiverId Add(Interface* impl, PendingReceiver<Interface> pending) {
    if (!pending.is_valid())
      return 0;
    base::WeakPtr<ReceiverSet> self = weak_factory_.GetWeakPtr();
    while (receivers_.size() >= max_receivers_ && !receivers_.empty()) {
      EvictIdleLongest();
      if (!self)
        return 0;
    }
    ReceiverId id = next_id_++;
    const std::optional<MakerIds> maker = PipeMakerIds(pending.pipe());
    const bool made_here = maker && maker->process == getpid();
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
    receivers_.emplace(
        id, Entry{std::move(receiver), Activity(), made_here, maker});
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
    it->second.receiver->ResetDiscardingUnsent();
    receivers_.erase(it);
    return true;
  }
  void Clear() { receivers_.clear(); }
  bool empty() const { return receivers_.empty(); }
  size_t size() const { return receivers_.size(); }
  bool HasReceiver(ReceiverId id) const { return receivers_.count(id) > 0; }

  // Runs after a receiver has been removed because its pipe closed, or
  // closed to make room for another; current_receiver() names it meanwhile.
  void set_disconnect_handler(base::RepeatingClosure handler) {
    disconnect_handler_ = std::move(handler);
  }
  // The receiver whose call is being dispatched, or whose pipe has just
  // closed (in the disconnect handler); 0 at other times. Work nested in a
  // call (a run loop inside it) names its own receiver while it runs and
  // the call's again after.
  ReceiverId current_receiver() const { return current_receiver_; }
  // The user and process that made the pipe of current_receiver(), read
  // when it was added (PipeMakerIds): nullopt when that could not be read.
  // When no receiver is current (a call made directly in this process),
  // this process.
  std::optional<MakerIds> current_maker() const {
    return current_receiver_ ? current_maker_ : OwnMakerIds();
  }

  // See Receiver::QueuedOutgoingBytes; 0 for an unknown id.
  size_t QueuedOutgoingBytes(ReceiverId id) const {
    auto it = receivers_.find(id);
    return it == receivers_.end() ? 0
                                  : it->second.receiver->QueuedOutgoingBytes();
  }

  // The most receivers held at once (at least 1); applies from the next Add.
  void set_max_receivers(size_t max) { max_receivers_ = max > 0 ? max : 1; }
  size_t max_receivers() const { return max_receivers_; }

  // What may wait unsent on each receiver's pipe before it is closed and
  // removed (see unsent_limits.h; the disconnect handler runs, naming it);
  // kDefaultUnsentLimits unless set. Applies to the receivers present and
  // to those added later.
  void set_unsent_limits(UnsentLimits limits) {
    unsent_limits_ = limits;
    for (auto& [id, entry] : receivers_)
      entry.receiver->set_unsent_limits(limits);
  }
  UnsentLimits unsent_limits() const { return unsent_limits_; }

 private:
  // When a receiver was bound or last got a message; |order| tells apart
  // those of one instant (under mock time), the later counting as newer.
  struct LastActive {
    base::TimeTicks time;
    uint64_t order;
    bool operator<(const LastActive& other) const {
      return time != other.time ? time < other.time : order < other.order;
    }
  };
  struct Entry {
    std::unique_ptr<Receiver<Interface>> receiver;
    LastActive last_active;
    bool made_here;  // The pipe was made by this process.
    std::optional<MakerIds> maker;
  };
  struct Current {
    ReceiverId id;
    std::optional<MakerIds> maker;
  };

  LastActive Activity() {
    return {base::TimeTicks::Now(), next_activity_++};
  }

  void EvictIdleLongest() {
    // Another process's pipe before one of this process's own, then the
    // one idle longest.
    const auto goes_before = [](const Entry& a, const Entry& b) {
      if (a.made_here != b.made_here)
        return !a.made_here;
      return a.last_active < b.last_active;
    };
    auto idlest = receivers_.begin();
    for (auto it = receivers_.begin(); it != receivers_.end(); ++it) {
      if (goes_before(it->second, idlest->second))
        idlest = it;
    }
    const ReceiverId id = idlest->first;
    const std::optional<MakerIds> maker = idlest->second.maker;
    internal::LogReceiverEviction(
        Interface::Name_,
        base::TimeTicks::Now() - idlest->second.last_active.time,
        max_receivers_);
    idlest->second.receiver->ResetDiscardingUnsent();
    receivers_.erase(idlest);
    NotifyGone({id, maker});
  }

  // A call may run a nested loop that dispatches another: each restores
  // the receiver that was current when it began.
  void OnDispatch(ReceiverId id, bool starting) {
    if (starting) {
      std::optional<MakerIds> maker;
      if (auto it = receivers_.find(id); it != receivers_.end()) {
        it->second.last_active = Activity();
        maker = it->second.maker;
      }
      outer_receivers_.push_back({current_receiver_, current_maker_});
      SetCurrent({id, maker});
    } else {
      SetCurrent(outer_receivers_.back());
      outer_receivers_.pop_back();
    }
  }

  void OnDisconnect(ReceiverId id) {
    Current gone{id, std::nullopt};
    if (auto it = receivers_.find(id); it != receivers_.end()) {
      gone.maker = it->second.maker;
      receivers_.erase(it);
    }
    NotifyGone(gone);
  }

  // Runs the disconnect handler for |gone|, which has left the set.
  void NotifyGone(const Current& gone) {
    if (!disconnect_handler_)
      return;
    const Current outer{current_receiver_, current_maker_};
    SetCurrent(gone);
    base::WeakPtr<ReceiverSet> self = weak_factory_.GetWeakPtr();
    disconnect_handler_.Run();  // May destroy this set.
    if (self)
      SetCurrent(outer);
  }

  void SetCurrent(const Current& current) {
    current_receiver_ = current.id;
    current_maker_ = current.maker;
  }

  ReceiverId next_id_ = 1;
  uint64_t next_activity_ = 0;
  size_t max_receivers_ = kDefaultMaxReceivers;
  UnsentLimits unsent_limits_ = kDefaultUnsentLimits;
  ReceiverId current_receiver_ = 0;
  std::optional<MakerIds> current_maker_;
  // The receivers current when the calls under way began, innermost last.
  std::vector<Current> outer_receivers_;
  std::map<ReceiverId, Entry> receivers_;
  base::RepeatingClosure disconnect_handler_;
  base::WeakPtrFactory<ReceiverSet> weak_factory_{this};
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_SET_H_
