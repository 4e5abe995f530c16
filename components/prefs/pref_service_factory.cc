/*
 * Puts a fresh notifier and value store around the one user store for each registry, which
 * requires that store to be set before Create, while the callback and async setting apply as they
 * stand at each call.
 */
#include "components/prefs/pref_service_factory.h"

#include <utility>

#include "base/check.h"
#include "base/functional/callback_helpers.h"
#include "components/prefs/json_pref_store.h"
#include "components/prefs/pref_notifier_impl.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "components/prefs/pref_value_store.h"

PrefServiceFactory::PrefServiceFactory()
    : read_error_callback_(base::DoNothing()) {}

PrefServiceFactory::~PrefServiceFactory() = default;

void PrefServiceFactory::SetUserPrefsFile(
    const base::FilePath& path,
    base::scoped_refptr<base::SequencedTaskRunner> task_runner) {
  user_prefs_ =
      base::MakeRefCounted<JsonPrefStore>(path, std::move(task_runner));
}

std::unique_ptr<PrefService> PrefServiceFactory::Create(
    base::scoped_refptr<PrefRegistry> registry) {
  CHECK(user_prefs_) << "no user preference file set";
  CHECK(registry);
  auto notifier = std::make_unique<PrefNotifierImpl>();
  // The value store keeps a bare pointer to the notifier. Moving the unique_ptr below transfers
  // ownership without moving the notifier, so that pointer stays good.
  auto value_store = std::make_unique<PrefValueStore>(
      nullptr, nullptr, nullptr, nullptr, user_prefs_, nullptr,
      registry->defaults(), notifier.get());
  return std::make_unique<PrefService>(
      std::move(notifier), std::move(value_store), user_prefs_,
      std::move(registry), read_error_callback_, async_);
}
