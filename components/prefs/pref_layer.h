// PrefLayer: one layer of preference values (defaults, the user's file, ...)
// as seen by a preference service, which asks the layers in a fixed order.
#ifndef COMPONENTS_PREFS_PREF_LAYER_H_
#define COMPONENTS_PREFS_PREF_LAYER_H_

#include <string_view>

#include "base/memory/ref_counted.h"
#include "base/values.h"

// Told when a layer's values change or its first load ends.
class PrefLayerObserver {
 public:
  virtual void OnLayerValueChanged(std::string_view key) = 0;
  virtual void OnLayerInitialized(bool succeeded) = 0;

 protected:
  virtual ~PrefLayerObserver() = default;
};

class PrefLayer : public base::RefCountedThreadSafe<PrefLayer> {
 public:
  PrefLayer() = default;
  PrefLayer(const PrefLayer&) = delete;
  PrefLayer& operator=(const PrefLayer&) = delete;

  virtual void AddObserver(PrefLayerObserver* observer) {}
  virtual void RemoveObserver(PrefLayerObserver* observer) {}
  virtual bool HasObservers() const { return false; }
  virtual bool IsInitializationComplete() const { return true; }

  // The value stored under the dotted path, when there is one. result may
  // be null when only presence matters.
  virtual bool GetValue(std::string_view key,
                        const base::Value** result) const = 0;
  // A deep copy of every value, dotted paths expanded into dictionaries.
  virtual base::Value::Dict GetValues() const = 0;

 protected:
  friend class base::RefCountedThreadSafe<PrefLayer>;
  virtual ~PrefLayer() = default;
};

#endif  // COMPONENTS_PREFS_PREF_LAYER_H_
