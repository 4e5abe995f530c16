// The descriptors the pipe ends of this process hold for messages that have
// not fully arrived. A descriptor comes beside the first byte of its
// message, so an end holds its message's descriptors (at most 128) until
// the last byte comes, and a peer may leave that byte out and open pipes at
// will. The process as a whole therefore has a budget, and what an end
// holds is charged to its peer: the user that wrote those descriptors (the
// kernel tells each read's writer, SCM_CREDENTIALS; bytes written before
// the end asked have no writer and are charged to all such together, first
// to go beyond the budget; an end that could not ask is charged to the
// user that made its pipe, Endpoint::maker_user), which a peer cannot
// multiply as it can pipes, nor pass off as another's by writing into a
// pipe this process made. Beyond the budget, ends are closed until
// the process is back within it: each time, of the peer holding the most
// (among equals, the one whose holding began first), the end that has held
// its descriptors longest, so that a hoarder's long-held descriptors go
// before a message of the same user that is briefly in flight. An end whose
// maker cannot be read is a peer of its own. A message that arrives whole
// is never charged.
#ifndef MOJO_CORE_HELD_INPUT_HANDLES_H_
#define MOJO_CORE_HELD_INPUT_HANDLES_H_

#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace mojo::core {

class Endpoint;

class HeldInputHandles {
 public:
  // Two messages' worth, a quarter of the usual descriptor limit (1,024).
  static constexpr size_t kBudget = 256;

  // Whom an end's held descriptors are charged to: a user, one end alone,
  // or the writers the kernel could not name (bytes written before the end
  // asked for its writers), all of them one peer; never the same peer as
  // any user.
  class Peer {
   public:
    static Peer User(uid_t uid) { return Peer(Kind::kUser, uid); }
    static Peer OwnEnd(uint64_t endpoint_id) {
      return Peer(Kind::kOwnEnd, endpoint_id);
    }
    static Peer UnnamedWriter() { return Peer(Kind::kUnnamedWriter, 0); }
    auto operator<=>(const Peer&) const = default;

   private:
    enum class Kind : uint8_t { kUser, kOwnEnd, kUnnamedWriter };
    Peer(Kind kind, uint64_t value) : kind_(kind), value_(value) {}
    Kind kind_;
    uint64_t value_;
  };

  static HeldInputHandles& Get();

  // Records that |endpoint|, whose peer is |peer| (the same on every call
  // for an end), now holds |count| descriptors (0: none). When the process
  // holds more than kBudget, returns the ends to close (maybe |endpoint|
  // itself), in order, until it would be back within the budget; else
  // nothing. Called with |endpoint|'s lock held; takes no endpoint's lock.
  std::vector<std::shared_ptr<Endpoint>> Set(
      const std::shared_ptr<Endpoint>& endpoint, Peer peer, size_t count);
  // For an end that is going away.
  void Remove(uint64_t endpoint_id);

  size_t total() const;
  size_t held_by(Peer peer) const;

 private:
  struct Held {
    std::weak_ptr<Endpoint> endpoint;
    Peer peer;
    size_t count = 0;
    uint64_t since = 0;  // Order in which ends began to hold.
  };

  // Takes |it|'s descriptors off the totals and forgets it.
  void EraseLocked(std::unordered_map<uint64_t, Held>::iterator it);
  std::vector<std::weak_ptr<Endpoint>> OverBudgetLocked() const;

  mutable std::mutex lock_;
  std::unordered_map<uint64_t, Held> held_;
  std::map<Peer, size_t> by_peer_;  // Only peers that hold some.
  size_t total_ = 0;
  uint64_t next_since_ = 0;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_HELD_INPUT_HANDLES_H_
