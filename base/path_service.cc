/*
 * Resolves a key in two steps: a lookup among the overrides, then a walk over the registered
 * providers from newest to oldest. One mutex guards both collections, and Get holds it only for
 * the lookup and for copying the provider list.
 */
#include "base/path_service.h"

#include <map>
#include <mutex>
#include <vector>

#include "base/logging.h"

namespace base {
namespace {

struct Provider {
  PathService::ProviderFunc func;
  int key_start;
  int key_end;
};

struct Registry {
  std::mutex mutex;
  // The base provider is present from the start; later ones are appended, so the reverse walk in
  // Get reaches it last.
  std::vector<Provider> providers{{&PathProvider, PATH_START, PATH_END}};
  std::map<int, FilePath> overrides;
};

Registry& GetRegistry() {
  // Never deleted, so lookups still work during process exit.
  static Registry* registry = new Registry();
  return *registry;
}

}  // namespace

bool PathService::Get(int key, FilePath* path) {
  std::vector<Provider> providers;
  {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.overrides.find(key);
    if (it != registry.overrides.end()) {
      *path = it->second;
      return true;
    }
    // Copied so that a provider registering another one cannot invalidate the loop below.
    providers = registry.providers;
  }
  // Ask without the lock: a provider may call Get for a base key.
  for (auto it = providers.rbegin(); it != providers.rend(); ++it) {
    if (key < it->key_start || key >= it->key_end) continue;
    FilePath result;
    // A provider that declines a key in its range does not end the search. |*path| stays untouched
    // unless one answers.
    if (it->func(key, &result)) {
      *path = result;
      return true;
    }
  }
  return false;
}

FilePath PathService::CheckedGet(int key) {
  FilePath path;
  CHECK(Get(key, &path)) << "Failed to get the path for " << key;
  return path;
}

bool PathService::Override(int key, const FilePath& path) {
  if (path.empty()) return false;
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.overrides[key] = path;
  return true;
}

bool PathService::RemoveOverrideForTests(int key) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return registry.overrides.erase(key) > 0;
}

void PathService::RegisterProvider(ProviderFunc provider, int key_start,
                                   int key_end) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Only the function is compared: registering it again with a different range keeps the first
  // range.
  for (const Provider& p : registry.providers) {
    if (p.func == provider) return;
  }
  registry.providers.push_back({provider, key_start, key_end});
}

}  // namespace base
