/*
 * Checks counting, locking and the ignore switch through the public interface, mostly by creating
 * and destroying ScopedBusyRef objects. Each test builds its own tracker after setting up a scoped
 * command line, because Create reads the switch just once.
 */
#include "iot_services/fdr/busy_refs_tracker.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test/scoped_command_line.h"

namespace ondrel {
namespace {

// Flattens the list to plain strings, since BusyRef has no comparison operator.
std::vector<std::string> Names(const BusyRefsTracker& tracker) {
  std::vector<std::string> names;
  for (const BusyRef& ref : tracker.ListBusyRefs())
    names.push_back(ref.name);
  return names;
}

TEST(BusyRefsTrackerTest, CountsHeldNamesAndLocksOnlyWhenNoneIsHeld) {
  base::test::ScopedCommandLine command_line;
  auto tracker = BusyRefsTracker::Create();
  EXPECT_TRUE(tracker->TryLock());
  tracker->Unlock();
  EXPECT_FALSE(tracker->is_locked());

  auto ota = std::make_unique<ScopedBusyRef>(tracker, "ota");
  auto audio = std::make_unique<ScopedBusyRef>(tracker, "audio");
  EXPECT_EQ(tracker->GetBusyRefCount(), 2);
  EXPECT_EQ(Names(*tracker), (std::vector<std::string>{"audio", "ota"}));
  // A leftover entry shows that the list is emptied even though the lock is refused.
  std::vector<BusyRef> refs = {{"stale"}};
  EXPECT_FALSE(tracker->TryLock(&refs));
  EXPECT_TRUE(refs.empty());
  EXPECT_FALSE(tracker->is_locked());

  // Releasing a name that is not held changes nothing.
  tracker->RemoveBusyRef("other");
  EXPECT_EQ(tracker->GetBusyRefCount(), 2);

  ota.reset();
  audio.reset();
  EXPECT_EQ(tracker->GetBusyRefCount(), 0);
  EXPECT_TRUE(tracker->TryLock(nullptr));
  EXPECT_TRUE(tracker->is_locked());
}

TEST(BusyRefsTrackerTest, ReplacingAReferenceOfTheSameNameKeepsCountAndNames) {
  base::test::ScopedCommandLine command_line;
  auto tracker = BusyRefsTracker::Create();
  auto held = std::make_unique<ScopedBusyRef>(tracker, "fdr_service");
  // The new one is taken before the old one goes.
  auto replacement = std::make_unique<ScopedBusyRef>(tracker, "fdr_service");
  EXPECT_EQ(tracker->GetBusyRefCount(), 2);
  // The move assignment destroys the older ScopedBusyRef, which releases one of the two holds. The
  // count falls from 2 to 1 and the name never leaves the map.
  held = std::move(replacement);
  EXPECT_EQ(tracker->GetBusyRefCount(), 1);
  EXPECT_EQ(Names(*tracker), std::vector<std::string>{"fdr_service"});
  held.reset();
  EXPECT_EQ(tracker->GetBusyRefCount(), 0);
  EXPECT_TRUE(Names(*tracker).empty());
}

TEST(BusyRefsTrackerTest, IgnoredNamesComeFromTheSwitch) {
  base::test::ScopedCommandLine command_line;
  // Covers spaces, a tab, an empty item and a trailing comma; what remains is ota, fdr_service and
  // audio.
  command_line.GetProcessCommandLine()->AppendSwitchASCII(
      "ignored-busy-refs", "ota, fdr_service ,,\taudio ,");
  auto tracker = BusyRefsTracker::Create();
  for (const char* name : {"fdr_service", "ota", "audio"}) {
    ScopedBusyRef ref(tracker, name);
    EXPECT_EQ(tracker->GetBusyRefCount(), 0) << name;
  }
  // Shows that the switch affects only the names it lists.
  ScopedBusyRef counted(tracker, "playback");
  EXPECT_EQ(tracker->GetBusyRefCount(), 1);
  EXPECT_EQ(Names(*tracker), std::vector<std::string>{"playback"});
}

}  // namespace
}  // namespace ondrel
