// DefaultPrefLayer: the registered default of every preference; the lowest
// layer, always loaded.
#ifndef COMPONENTS_PREFS_DEFAULT_PREF_LAYER_H_
#define COMPONENTS_PREFS_DEFAULT_PREF_LAYER_H_

#include <string_view>

#include "base/observer_list.h"
#include "components/prefs/pref_layer.h"
#include "components/prefs/pref_value_table.h"

class DefaultPrefLayer : public PrefLayer {
 public:
  DefaultPrefLayer();

  void AddObserver(PrefLayerObserver* observer) override;
  void RemoveObserver(PrefLayerObserver* observer) override;
  bool HasObservers() const override;
  bool GetValue(std::string_view key,
                const base::Value** result) const override;
  base::Value::Dict GetValues() const override;

  // Replaces an earlier default of the same path.
  void SetDefaultValue(std::string_view key, base::Value value);

 private:
  ~DefaultPrefLayer() override;

  PrefValueTable defaults_;
  base::ObserverList<PrefLayerObserver> observers_;
};

#endif  // COMPONENTS_PREFS_DEFAULT_PREF_LAYER_H_
