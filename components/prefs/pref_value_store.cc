/*
 * Combines up to seven preference layers into one answer and passes their news on to one notifier.
 * Lookups walk the keepers from slot 0 upward, so the lower slot number wins, and an absent layer
 * is skipped. Each keeper observes its own layer and forwards value changes and initialization
 * results to the store. The store reports success once no present layer is still initializing; a
 * failure is reported at once and ends all further initialization news.
 */
#include "components/prefs/pref_value_store.h"

#include <utility>

#include "base/logging.h"
#include "components/prefs/pref_notifier_impl.h"

PrefValueStore::PrefLayerKeeper::PrefLayerKeeper() = default;

// Layers are reference-counted and may outlive this keeper, so it must unregister, or a later
// callback would reach a destroyed object.
PrefValueStore::PrefLayerKeeper::~PrefLayerKeeper() {
  if (layer_) layer_->RemoveObserver(this);
}

// Registers last, so that a callback finds store_ already set. A null layer stays null and is not
// observed.
void PrefValueStore::PrefLayerKeeper::Initialize(
    PrefValueStore* store, base::scoped_refptr<PrefLayer> layer,
    PrefLayerType type) {
  store_ = store;
  layer_ = std::move(layer);
  type_ = type;
  if (layer_) layer_->AddObserver(this);
}

void PrefValueStore::PrefLayerKeeper::OnLayerValueChanged(
    std::string_view key) {
  store_->OnPrefValueChanged(key);
}

void PrefValueStore::PrefLayerKeeper::OnLayerInitialized(bool succeeded) {
  store_->OnInitializationCompleted(succeeded);
}

PrefValueStore::PrefValueStore(
    base::scoped_refptr<PrefLayer> managed_prefs,
    base::scoped_refptr<PrefLayer> supervised_user_prefs,
    base::scoped_refptr<PrefLayer> extension_prefs,
    base::scoped_refptr<PrefLayer> command_line_prefs,
    base::scoped_refptr<PrefLayer> user_prefs,
    base::scoped_refptr<PrefLayer> recommended_prefs,
    base::scoped_refptr<PrefLayer> default_prefs,
    PrefNotifierImpl* pref_notifier)
    : pref_notifier_(pref_notifier) {
  keepers_[MANAGED_STORE].Initialize(this, std::move(managed_prefs),
                                     MANAGED_STORE);
  keepers_[SUPERVISED_USER_STORE].Initialize(
      this, std::move(supervised_user_prefs), SUPERVISED_USER_STORE);
  keepers_[EXTENSION_STORE].Initialize(this, std::move(extension_prefs),
                                       EXTENSION_STORE);
  keepers_[COMMAND_LINE_STORE].Initialize(this, std::move(command_line_prefs),
                                          COMMAND_LINE_STORE);
  keepers_[USER_STORE].Initialize(this, std::move(user_prefs), USER_STORE);
  keepers_[RECOMMENDED_STORE].Initialize(this, std::move(recommended_prefs),
                                         RECOMMENDED_STORE);
  keepers_[DEFAULT_STORE].Initialize(this, std::move(default_prefs),
                                     DEFAULT_STORE);
  // Covers layers that were complete when passed in, and the case of no layers at all. The
  // notifier is then told of success from inside this constructor, so it must be ready for calls
  // by now.
  CheckInitializationCompleted();
}

PrefValueStore::~PrefValueStore() = default;

bool PrefValueStore::GetValue(std::string_view path, base::Value::Type type,
                              const base::Value** result) const {
  for (int i = 0; i < LAYER_TYPE_COUNT; ++i) {
    const PrefLayer* layer = GetLayer(i);
    const base::Value* value = nullptr;
    if (!layer || !layer->GetValue(path, &value)) continue;
    // A mismatch falls through to the next weaker layer: with a string in slot 0 and an integer in
    // slot 4, a request for an integer returns the one from slot 4.
    if (value->type() == type) {
      if (result) *result = value;
      return true;
    }
    // Only the types, never the value: preferences hold secrets.
    LOG(WARNING) << "Expected type for " << path << " is "
                 << base::Value::GetTypeName(type) << " but got "
                 << base::Value::GetTypeName(value->type()) << " in store "
                 << i;
  }
  return false;
}

PrefValueStore::PrefLayerType PrefValueStore::ControllingLayer(
    std::string_view path) const {
  for (int i = 0; i < LAYER_TYPE_COUNT; ++i) {
    const PrefLayer* layer = GetLayer(i);
    // Asks only whether the path is present. In the example of a string in slot 0 and an integer
    // in slot 4, slot 0 controls, although GetValue for an integer answers from slot 4.
    if (layer && layer->GetValue(path, nullptr)) {
      return static_cast<PrefLayerType>(i);
    }
  }
  return INVALID_STORE;
}

bool PrefValueStore::PrefValueInManagedStore(std::string_view path) const {
  const PrefLayer* layer = GetLayer(MANAGED_STORE);
  return layer && layer->GetValue(path, nullptr);
}

bool PrefValueStore::PrefValueUserModifiable(std::string_view path) const {
  const PrefLayerType controller = ControllingLayer(path);
  // INVALID_STORE is -1 and would fail the comparison, so it is tested apart. Slots 4 to 6 pass
  // because a user value replaces the one in slot 4 and beats slots 5 and 6; a value in slots 0 to
  // 3 would hide it.
  return controller == INVALID_STORE || controller >= USER_STORE;
}

bool PrefValueStore::PrefValueFromDefaultStore(std::string_view path) const {
  return ControllingLayer(path) == DEFAULT_STORE;
}

bool PrefValueStore::HasNonDefaultValue(std::string_view path) const {
  const PrefLayerType controller = ControllingLayer(path);
  return controller != INVALID_STORE && controller != DEFAULT_STORE;
}

void PrefValueStore::OnPrefValueChanged(std::string_view key) {
  // Told even when a stronger layer hides the change: cheap, and observers
  // read the effective value anyway.
  pref_notifier_->OnPreferenceChanged(key);
}

void PrefValueStore::OnInitializationCompleted(bool succeeded) {
  // The first failure is final: later results from other layers are dropped, so the notifier hears
  // false at most once.
  if (initialization_failed_) return;
  if (!succeeded) {
    initialization_failed_ = true;
    pref_notifier_->OnInitialized(false);
    return;
  }
  CheckInitializationCompleted();
}

void PrefValueStore::CheckInitializationCompleted() {
  if (initialization_failed_) return;
  for (int i = 0; i < LAYER_TYPE_COUNT; ++i) {
    const PrefLayer* layer = GetLayer(i);
    // One unfinished layer is enough to keep waiting; its own callback runs this check again.
    if (layer && !layer->IsInitializationComplete()) return;
  }
  pref_notifier_->OnInitialized(true);
}
