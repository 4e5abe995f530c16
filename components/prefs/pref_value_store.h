// PrefValueStore: the fixed stack of layers a service reads through, from
// managed (strongest) down to the registered defaults.
#ifndef COMPONENTS_PREFS_PREF_VALUE_STORE_H_
#define COMPONENTS_PREFS_PREF_VALUE_STORE_H_

#include <array>
#include <string_view>

#include "base/memory/scoped_refptr.h"
#include "base/values.h"
#include "components/prefs/pref_layer.h"

class PrefNotifierImpl;

class PrefValueStore {
 public:
  // Slots in order of precedence; the numbers appear in log lines.
  enum PrefLayerType {
    MANAGED_STORE = 0,
    SUPERVISED_USER_STORE,
    EXTENSION_STORE,
    COMMAND_LINE_STORE,
    USER_STORE,
    RECOMMENDED_STORE,
    DEFAULT_STORE,
    LAYER_TYPE_COUNT,
    INVALID_STORE = -1,
  };

  // Any layer may be null. The store observes every present layer.
  PrefValueStore(base::scoped_refptr<PrefLayer> managed_prefs,
                 base::scoped_refptr<PrefLayer> supervised_user_prefs,
                 base::scoped_refptr<PrefLayer> extension_prefs,
                 base::scoped_refptr<PrefLayer> command_line_prefs,
                 base::scoped_refptr<PrefLayer> user_prefs,
                 base::scoped_refptr<PrefLayer> recommended_prefs,
                 base::scoped_refptr<PrefLayer> default_prefs,
                 PrefNotifierImpl* pref_notifier);
  PrefValueStore(const PrefValueStore&) = delete;
  PrefValueStore& operator=(const PrefValueStore&) = delete;
  ~PrefValueStore();

  // The value of the strongest layer holding path with the given type;
  // values of another type are skipped with a warning.
  bool GetValue(std::string_view path, base::Value::Type type,
                const base::Value** result) const;

  // The strongest layer holding path, whatever the type; INVALID_STORE when
  // none does.
  PrefLayerType ControllingLayer(std::string_view path) const;

  bool PrefValueInManagedStore(std::string_view path) const;
  bool PrefValueUserModifiable(std::string_view path) const;
  bool PrefValueFromDefaultStore(std::string_view path) const;
  // Some layer above the defaults holds path.
  bool HasNonDefaultValue(std::string_view path) const;

 private:
  // Observes one layer on behalf of the store.
  class PrefLayerKeeper : public PrefLayerObserver {
   public:
    PrefLayerKeeper();
    PrefLayerKeeper(const PrefLayerKeeper&) = delete;
    PrefLayerKeeper& operator=(const PrefLayerKeeper&) = delete;
    ~PrefLayerKeeper() override;

    void Initialize(PrefValueStore* store, base::scoped_refptr<PrefLayer> layer,
                    PrefLayerType type);
    PrefLayer* layer() const { return layer_.get(); }

   private:
    void OnLayerValueChanged(std::string_view key) override;
    void OnLayerInitialized(bool succeeded) override;

    PrefValueStore* store_ = nullptr;
    base::scoped_refptr<PrefLayer> layer_;
    PrefLayerType type_ = INVALID_STORE;
  };

  PrefLayer* GetLayer(int type) const { return keepers_[type].layer(); }
  void OnPrefValueChanged(std::string_view key);
  void OnInitializationCompleted(bool succeeded);
  void CheckInitializationCompleted();

  std::array<PrefLayerKeeper, LAYER_TYPE_COUNT> keepers_;
  PrefNotifierImpl* const pref_notifier_;
  bool initialization_failed_ = false;
};

#endif  // COMPONENTS_PREFS_PREF_VALUE_STORE_H_
