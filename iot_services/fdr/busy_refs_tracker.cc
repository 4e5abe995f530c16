/*
 * Keeps a count of holds per name beside a running total, so that locking needs only a comparison
 * with zero. ScopedBusyRef adds its name on construction and removes it on destruction, which
 * keeps the two in step. Ignored names are fixed at creation and never enter the map.
 */
#include "iot_services/fdr/busy_refs_tracker.h"

#include <utility>

#include "base/command_line.h"
#include "base/strings/string_split.h"

namespace ondrel {
namespace {

constexpr char kIgnoredBusyRefsSwitch[] = "ignored-busy-refs";

}  // namespace

// static
base::scoped_refptr<BusyRefsTracker> BusyRefsTracker::Create() {
  std::set<std::string> ignored;
  const base::CommandLine* command_line =
      base::CommandLine::ForCurrentProcess();
  for (std::string& name : base::SplitString(
           command_line->GetSwitchValueASCII(kIgnoredBusyRefsSwitch), ",",
           base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    ignored.insert(std::move(name));
  }
  return base::scoped_refptr<BusyRefsTracker>(
      new BusyRefsTracker(std::move(ignored)));
}

BusyRefsTracker::BusyRefsTracker(std::set<std::string> ignored_names)
    : ignored_names_(std::move(ignored_names)) {}

BusyRefsTracker::~BusyRefsTracker() = default;

void BusyRefsTracker::AddBusyRef(const std::string& name) {
  if (ignored_names_.contains(name))
    return;
  // A new name starts at zero in the map. Two holds of one name give a total of 2 but a single
  // entry in ListBusyRefs.
  ++held_names_[name];
  ++count_;
}

void BusyRefsTracker::RemoveBusyRef(const std::string& name) {
  // An ignored name is never in the map, so its release ends here without touching the total.
  auto held = held_names_.find(name);
  if (held == held_names_.end())
    return;
  // Erasing at zero keeps released names out of ListBusyRefs.
  if (--held->second == 0)
    held_names_.erase(held);
  --count_;
}

bool BusyRefsTracker::TryLock() {
  if (count_ != 0)
    return false;
  // The flag is only recorded: AddBusyRef does not consult it, and locking again while locked also
  // succeeds.
  locked_ = true;
  return true;
}

bool BusyRefsTracker::TryLock(std::vector<BusyRef>* busy_refs) {
  if (busy_refs)
    busy_refs->clear();
  return TryLock();
}

void BusyRefsTracker::Unlock() {
  locked_ = false;
}

int64_t BusyRefsTracker::GetBusyRefCount() const {
  return count_;
}

std::vector<BusyRef> BusyRefsTracker::ListBusyRefs() const {
  std::vector<BusyRef> refs;
  for (const auto& [name, holds] : held_names_)
    refs.push_back({name});
  return refs;
}

ScopedBusyRef::ScopedBusyRef(base::scoped_refptr<BusyRefsTracker> tracker,
                             std::string name)
    : tracker_(std::move(tracker)), name_(std::move(name)) {
  tracker_->AddBusyRef(name_);
}

ScopedBusyRef::~ScopedBusyRef() {
  tracker_->RemoveBusyRef(name_);
}

}  // namespace ondrel
