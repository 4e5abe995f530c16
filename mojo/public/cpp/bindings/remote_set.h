// Any number of remotes of one interface, iterated in the order they were
// added; each is removed when its pipe closes.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_REMOTE_SET_H_
#define MOJO_PUBLIC_CPP_BINDINGS_REMOTE_SET_H_

#include <cstdint>
#include <map>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace mojo {

using RemoteSetElementId = uint64_t;

// Keeps remotes in a map keyed by rising ids, so walking the map visits them in the order they
// were added. Add points each bound remote's disconnect handler at OnDisconnect, which erases the
// entry and then tells the set's own handler. Remove and Clear erase entries without telling it.
template <typename Interface>
class RemoteSet {
 public:
  using Storage = std::map<RemoteSetElementId, Remote<Interface>>;

  // Yields the remote without its id. Erasing the element it stands on invalidates it, so advance
  // before removing that one; other erasures leave it valid.
  class Iterator {
   public:
    explicit Iterator(typename Storage::iterator it) : it_(it) {}
    Remote<Interface>& operator*() const { return it_->second; }
    Remote<Interface>* operator->() const { return &it_->second; }
    Iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const Iterator& other) const = default;

   private:
    typename Storage::iterator it_;
  };

  RemoteSet() = default;
  RemoteSet(const RemoteSet&) = delete;
  RemoteSet& operator=(const RemoteSet&) = delete;

  // Ids increase with every Add.
  RemoteSetElementId Add(PendingRemote<Interface> pending) {
    return Add(Remote<Interface>(std::move(pending)));
  }
  RemoteSetElementId Add(Remote<Interface> remote) {
    RemoteSetElementId id = next_id_++;
    // Setting the handler CHECKs that the remote is bound. An unbound one is still stored and
    // counted, with no handler to take it out.
    if (remote.is_bound()) {
      remote.set_disconnect_handler(base::BindOnce(
          &RemoteSet::OnDisconnect, weak_factory_.GetWeakPtr(), id));
    }
    remotes_.emplace(id, std::move(remote));
    return id;
  }

  void Remove(RemoteSetElementId id) { remotes_.erase(id); }
  bool Contains(RemoteSetElementId id) const { return remotes_.count(id); }
  // Null means an unknown id; a stored but unbound remote gives the proxy that drops calls.
  Interface* Get(RemoteSetElementId id) {
    auto it = remotes_.find(id);
    return it == remotes_.end() ? nullptr : it->second.get();
  }
  void Clear() { remotes_.clear(); }
  bool empty() const { return remotes_.empty(); }
  size_t size() const { return remotes_.size(); }

  Iterator begin() { return Iterator(remotes_.begin()); }
  Iterator end() { return Iterator(remotes_.end()); }

  // Runs with the id of each remote removed because its pipe closed.
  void set_disconnect_handler(
      base::RepeatingCallback<void(RemoteSetElementId)> handler) {
    disconnect_handler_ = std::move(handler);
  }

 private:
  void OnDisconnect(RemoteSetElementId id) {
    // Erased before the handler runs, so Contains(id) is already false there.
    remotes_.erase(id);
    if (disconnect_handler_)
      disconnect_handler_.Run(id);
  }

  // Removal does not free an id: after 1 and 2, removing 2 still makes the next Add return 3.
  RemoteSetElementId next_id_ = 1;
  Storage remotes_;
  base::RepeatingCallback<void(RemoteSetElementId)> disconnect_handler_;
  base::WeakPtrFactory<RemoteSet> weak_factory_{this};
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_REMOTE_SET_H_
