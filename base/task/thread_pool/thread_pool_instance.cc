/*
 * Owns the one pool of the process: creation installs a ThreadPoolImpl in a static slot, Get()
 * reads that slot and Set() swaps it.
 */
#include "base/task/thread_pool/thread_pool_instance.h"

#include <algorithm>
#include <thread>

#include "base/check.h"
#include "base/no_destructor.h"
#include "base/synchronization/lock.h"
#include "base/task/thread_pool/thread_pool_impl.h"

namespace base {

namespace {

// Workers started up front; more are added while tasks block.
size_t DefaultMinWorkers() {
  // hardware_concurrency() may return 0 when the count is unknown; the floor then gives 4. Two
  // cores also give 4, sixteen give 16.
  return std::max<size_t>(4, std::thread::hardware_concurrency());
}

std::unique_ptr<ThreadPoolInstance>& Instance() {
  static NoDestructor<std::unique_ptr<ThreadPoolInstance>> instance;
  return *instance;
}

}  // namespace

void ThreadPoolInstance::CreateAndStartWithDefaultParams(
    std::string_view name) {
  CHECK(!Instance()) << "the thread pool exists already";
  Instance() =
      std::make_unique<internal::ThreadPoolImpl>(name, DefaultMinWorkers());
}

ThreadPoolInstance* ThreadPoolInstance::Get() { return Instance().get(); }

void ThreadPoolInstance::Set(std::unique_ptr<ThreadPoolInstance> pool) {
  // The slot holds the new pool before the old one is joined, so tasks finishing during the join
  // already get the new one from Get().
  std::unique_ptr<ThreadPoolInstance> old = std::move(Instance());
  Instance() = std::move(pool);
  if (old) old->JoinForTesting();
}

}  // namespace base
