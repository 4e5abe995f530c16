// The descriptors the pipe ends of this process hold for messages that have
// not fully arrived. A descriptor comes beside the first byte of its
// message, so an end holds its message's descriptors (at most 128) until
// the last byte comes, and a peer may leave that byte out and open pipes at
// will. The process as a whole therefore has a budget: beyond it, the end
// that holds the most (among equals, the one that has held them longest)
// is closed. A message that arrives whole is never charged.
#ifndef MOJO_CORE_HELD_INPUT_HANDLES_H_
#define MOJO_CORE_HELD_INPUT_HANDLES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace mojo::core {

class Endpoint;

class HeldInputHandles {
 public:
  // Two messages' worth, a quarter of the usual descriptor limit (1,024).
  static constexpr size_t kBudget = 256;

  static HeldInputHandles& Get();

  // Records that |endpoint| now holds |count| descriptors (0: none). When
  // the process holds more than kBudget, returns the end to close (maybe
  // |endpoint| itself), else null. Called with |endpoint|'s lock held;
  // takes no endpoint's lock.
  std::shared_ptr<Endpoint> Set(const std::shared_ptr<Endpoint>& endpoint,
                                size_t count);
  // For an end that is going away.
  void Remove(uint64_t endpoint_id);

  size_t total() const;

 private:
  struct Held {
    std::weak_ptr<Endpoint> endpoint;
    size_t count = 0;
    uint64_t since = 0;  // Order in which ends began to hold.
  };

  mutable std::mutex lock_;
  std::unordered_map<uint64_t, Held> held_;
  size_t total_ = 0;
  uint64_t next_since_ = 0;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_HELD_INPUT_HANDLES_H_
