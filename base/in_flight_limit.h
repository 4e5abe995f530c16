// A bound on work in flight that a peer can start at will (requests that
// each queue a slow job, say): TryAcquire hands out at most |limit| slots
// at a time and gives none beyond; the caller refuses that work at once.
// A slot goes back when it is destroyed, on whichever thread that happens,
// so work that is dropped unfinished frees its slot too.
//
//   std::optional<InFlightLimit::Slot> slot = limit_.TryAcquire();
//   if (!slot) return Refuse(request);
//   StartSlowWork(base::BindOnce(&OnDone, std::move(*slot), ...));
//
// The limit itself is used on one sequence; slots may outlive it.

#ifndef BASE_IN_FLIGHT_LIMIT_H_
#define BASE_IN_FLIGHT_LIMIT_H_

#include <atomic>
#include <cstddef>
#include <optional>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"

namespace base {

class InFlightLimit {
 private:
  struct Count : RefCountedThreadSafe<Count> {
    std::atomic<size_t> value{0};

   private:
    friend class RefCountedThreadSafe<Count>;
    ~Count() = default;
  };

 public:
  class Slot {
   public:
    Slot(Slot&& other) = default;
    Slot& operator=(Slot&& other);
    ~Slot();

   private:
    friend class InFlightLimit;
    explicit Slot(scoped_refptr<Count> count);
    void Release();

    scoped_refptr<Count> count_;
  };

  explicit InFlightLimit(size_t limit);
  InFlightLimit(const InFlightLimit&) = delete;
  InFlightLimit& operator=(const InFlightLimit&) = delete;
  ~InFlightLimit();

  // A slot, or none while |limit| slots are out.
  std::optional<Slot> TryAcquire();

  size_t limit() const { return limit_; }
  size_t in_flight() const { return count_->value.load(); }

 private:
  const size_t limit_;
  const scoped_refptr<Count> count_;
};

}  // namespace base

#endif  // BASE_IN_FLIGHT_LIMIT_H_
