/*
 * Lets threads that handle outside input and a test environment meet in one process-wide registry.
 * Begin() and End() move atomic counters without a lock, while AnyPending() runs the registered
 * checks under theirs. The closure for End() has its own lock, and an atomic flag spares End()
 * that lock while none is set.
 */
#include "base/task/outside_work.h"

#include <atomic>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/no_destructor.h"
#include "base/synchronization/lock.h"

namespace base {

namespace {

struct Registry {
  Lock checks_lock;
  std::vector<RepeatingCallback<bool()>> checks;
  // Sequentially consistent throughout: AnyPending() and Generation() rely
  // on the order of these against each other and against the checks.
  std::atomic<int> handling{0};
  std::atomic<uint64_t> generation{0};
  std::atomic<bool> has_on_end{false};
  Lock on_end_lock;
  RepeatingClosure on_end;
};

Registry& GetRegistry() {
  // Never destroyed, so threads still handling input at process exit can go on using it.
  static NoDestructor<Registry> registry;
  return *registry;
}

}  // namespace

void OutsideWork::Register(RepeatingCallback<bool()> has_unhandled_input) {
  CHECK(has_unhandled_input);
  Registry& registry = GetRegistry();
  AutoLock lock(registry.checks_lock);
  registry.checks.push_back(std::move(has_unhandled_input));
}

void OutsideWork::Begin() { GetRegistry().handling.fetch_add(1); }

void OutsideWork::End() {
  Registry& registry = GetRegistry();
  registry.generation.fetch_add(1);
  const int before = registry.handling.fetch_sub(1);
  DCHECK_GT(before, 0) << "OutsideWork::End without Begin";
  if (!registry.has_on_end.load()) return;
  AutoLock lock(registry.on_end_lock);
  if (registry.on_end) registry.on_end.Run();
}

bool OutsideWork::AnyPending() {
  Registry& registry = GetRegistry();
  {
    // Checks run with this lock held, so a check must not call Register().
    AutoLock lock(registry.checks_lock);
    for (const auto& check : registry.checks) {
      if (check.Run()) return true;
    }
  }
  // Loading this before the checks could miss a thread that then calls Begin() and drains its
  // input before its check runs.
  return registry.handling.load() > 0;
}

uint64_t OutsideWork::Generation() { return GetRegistry().generation.load(); }

void OutsideWork::SetOnEndForTesting(RepeatingClosure on_end) {
  Registry& registry = GetRegistry();
  AutoLock lock(registry.on_end_lock);
  registry.has_on_end.store(!on_end.is_null());
  registry.on_end = std::move(on_end);
}

}  // namespace base
