/*
 * Keeps one process-wide chain of managers, linked through next_manager_, whose top entry serves
 * the static methods. Registered tasks collect under that manager's lock until its destructor or
 * an explicit call drains them, after which the destructor makes the manager below the top again.
 */
#include "base/at_exit.h"

#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"

namespace base {

namespace {
AtExitManager* g_top_manager = nullptr;
}  // namespace

AtExitManager::AtExitManager() : next_manager_(g_top_manager) {
  CHECK(!g_top_manager) << "one AtExitManager per process; tests shadow it";
  g_top_manager = this;
}

AtExitManager::AtExitManager(bool shadow) : next_manager_(g_top_manager) {
  CHECK(shadow || !g_top_manager);
  g_top_manager = this;
}

AtExitManager::~AtExitManager() {
  // Managers must be destroyed in the reverse order of their creation, or the chain would lose its
  // top.
  CHECK_EQ(this, g_top_manager);
  ProcessCallbacksNow();
  g_top_manager = next_manager_;
}

void AtExitManager::RegisterCallback(AtExitCallbackType func, void* param) {
  CHECK(func);
  RegisterTask(BindOnce(func, param));
}

void AtExitManager::RegisterTask(OnceClosure task) {
  CHECK(g_top_manager) << "AtExitManager::RegisterTask without a manager";
  AutoLock lock(g_top_manager->lock_);
  CHECK(!g_top_manager->processing_) << "registration during exit";
  g_top_manager->stack_.push_back(std::move(task));
}

void AtExitManager::ProcessCallbacksNow() {
  CHECK(g_top_manager) << "AtExitManager::ProcessCallbacksNow without one";
  std::vector<OnceClosure> tasks;
  {
    // Tasks run after this lock is released, so one that registers another reaches the processing_
    // check instead of blocking on the lock.
    AutoLock lock(g_top_manager->lock_);
    tasks.swap(g_top_manager->stack_);
    g_top_manager->processing_ = true;
  }
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) std::move(*it).Run();
  AutoLock lock(g_top_manager->lock_);
  g_top_manager->processing_ = false;
}

}  // namespace base
