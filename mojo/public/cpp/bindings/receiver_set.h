// Any number of receivers of one interface; each is removed when its pipe
// closes.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_SET_H_
#define MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_SET_H_

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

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
  void Clear() { receivers_.clear(); }
  bool empty() const { return receivers_.empty(); }
  size_t size() const { return receivers_.size(); }
  bool HasReceiver(ReceiverId id) const { return receivers_.count(id) > 0; }

  // Runs after a receiver has been removed because its pipe closed;
  // current_receiver() names it meanwhile.
  void set_disconnect_handler(base::RepeatingClosure handler) {
    disconnect_handler_ = std::move(handler);
  }
  ReceiverId current_receiver() const { return current_receiver_; }

 private:
  void OnDisconnect(ReceiverId id) {
    receivers_.erase(id);
    if (disconnect_handler_) {
      current_receiver_ = id;
      disconnect_handler_.Run();
    }
  }

  ReceiverId next_id_ = 1;
  ReceiverId current_receiver_ = 0;
  std::map<ReceiverId, std::unique_ptr<Receiver<Interface>>> receivers_;
  base::RepeatingClosure disconnect_handler_;
  base::WeakPtrFactory<ReceiverSet> weak_factory_{this};
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_RECEIVER_SET_H_
