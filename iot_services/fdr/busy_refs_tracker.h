// Named "busy" references: parts of the process that are in the middle of
// something a reboot would spoil take one while it lasts. The tracker counts
// them; names listed in the switch "ignored-busy-refs" are not counted.

#ifndef IOT_SERVICES_FDR_BUSY_REFS_TRACKER_H_
#define IOT_SERVICES_FDR_BUSY_REFS_TRACKER_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"

namespace ondrel {

// One held reference, as ListBusyRefs reports it.
struct BusyRef {
  std::string name;
};

// Shared by the factory-reset configuration and every ScopedBusyRef. The
// reference count of the tracker itself is atomic; everything else is used
// on the main sequence only.
class BusyRefsTracker : public base::RefCountedThreadSafe<BusyRefsTracker> {
 public:
  // The ignored names are the comma-separated items of the switch
  // "ignored-busy-refs" of the process command line, trimmed of white
  // space; empty items are dropped.
  static base::scoped_refptr<BusyRefsTracker> Create();

  BusyRefsTracker(const BusyRefsTracker&) = delete;
  BusyRefsTracker& operator=(const BusyRefsTracker&) = delete;

  // An ignored name does nothing; otherwise the name is held and counted.
  // A name may be held more than once (a reference replaced by a new one of
  // the same name is taken before the old one goes).
  virtual void AddBusyRef(const std::string& name);
  // A name that is not held does nothing; otherwise one hold of it is
  // released and the count falls.
  virtual void RemoveBusyRef(const std::string& name);
  // True, and locked, when no reference is held.
  virtual bool TryLock();
  // The same; |busy_refs| (when given) is emptied first.
  virtual bool TryLock(std::vector<BusyRef>* busy_refs);
  virtual void Unlock();
  virtual int64_t GetBusyRefCount() const;
  // One entry per held name, in name order.
  virtual std::vector<BusyRef> ListBusyRefs() const;

  bool is_locked() const { return locked_; }

 protected:
  friend class base::RefCountedThreadSafe<BusyRefsTracker>;
  explicit BusyRefsTracker(std::set<std::string> ignored_names);
  virtual ~BusyRefsTracker();

 private:
  const std::set<std::string> ignored_names_;
  // The sum of the holds in |held_names_|.
  int64_t count_ = 0;
  bool locked_ = false;
  // Each held name with the number of times it is held (at least 1).
  std::map<std::string, int64_t> held_names_;
};

// Holds the reference |name| on |tracker| for its lifetime.
class ScopedBusyRef {
 public:
  ScopedBusyRef(base::scoped_refptr<BusyRefsTracker> tracker, std::string name);
  ScopedBusyRef(const ScopedBusyRef&) = delete;
  ScopedBusyRef& operator=(const ScopedBusyRef&) = delete;
  ~ScopedBusyRef();

 private:
  const base::scoped_refptr<BusyRefsTracker> tracker_;
  const std::string name_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_FDR_BUSY_REFS_TRACKER_H_
