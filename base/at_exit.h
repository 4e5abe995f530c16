// AtExitManager: callbacks run, last registered first, when the manager is
// destroyed (main() creates one on its stack) or ProcessCallbacksNow() is
// called. Registering without a live manager is a fatal error. Managers
// nest only through ShadowingAtExitManager (tests): the innermost gets the
// registrations.

#ifndef BASE_AT_EXIT_H_
#define BASE_AT_EXIT_H_

#include <vector>

#include "base/functional/callback.h"
#include "base/synchronization/lock.h"

namespace base {

class AtExitManager {
 public:
  using AtExitCallbackType = void (*)(void*);

  AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;
  ~AtExitManager();

  static void RegisterCallback(AtExitCallbackType func, void* param);
  static void RegisterTask(OnceClosure task);
  static void ProcessCallbacksNow();

 protected:
  // Builds a manager that hides the current one until destroyed.
  explicit AtExitManager(bool shadow);

 private:
  Lock lock_;
  std::vector<OnceClosure> stack_;
  bool processing_ = false;
  AtExitManager* const next_manager_;
};

// For tests: registrations go to this manager while it lives.
class ShadowingAtExitManager : public AtExitManager {
 public:
  ShadowingAtExitManager() : AtExitManager(true) {}
};

}  // namespace base

#endif  // BASE_AT_EXIT_H_
