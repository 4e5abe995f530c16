// PrefRegistry: the preferences a component declares, each with its type
// (that of its default value), its default and its registration flags.
#ifndef COMPONENTS_PREFS_PREF_REGISTRY_H_
#define COMPONENTS_PREFS_PREF_REGISTRY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"
#include "base/values.h"
#include "components/prefs/default_pref_layer.h"

class PrefRegistry : public base::RefCounted<PrefRegistry> {
 public:
  // Registration flags. Only the lossy bit changes behaviour; any other bit
  // is recorded for the component that set it.
  static constexpr uint32_t kNoRegistrationFlags = 0;
  static constexpr uint32_t kLossyPrefFlag = 1u << 8;

  PrefRegistry();
  PrefRegistry(const PrefRegistry&) = delete;
  PrefRegistry& operator=(const PrefRegistry&) = delete;

  void RegisterBoolean(std::string_view path, bool default_value,
                       uint32_t flags = kNoRegistrationFlags);
  void RegisterInteger(std::string_view path, int default_value,
                       uint32_t flags = kNoRegistrationFlags);
  void RegisterString(std::string_view path, std::string_view default_value,
                      uint32_t flags = kNoRegistrationFlags);
  void RegisterList(std::string_view path,
                    uint32_t flags = kNoRegistrationFlags);
  void RegisterDictionary(std::string_view path,
                          uint32_t flags = kNoRegistrationFlags);
  // Stored as strings of decimal digits (JSON numbers are 32-bit here); a
  // time as its microseconds since 1601-01-01 00:00 UTC.
  void RegisterInt64(std::string_view path, int64_t default_value,
                     uint32_t flags = kNoRegistrationFlags);
  void RegisterUint64(std::string_view path, uint64_t default_value,
                      uint32_t flags = kNoRegistrationFlags);
  void RegisterTime(std::string_view path, base::Time default_value,
                    uint32_t flags = kNoRegistrationFlags);

  // Flags given at registration, 0 for none or an unknown path.
  uint32_t GetRegistrationFlags(std::string_view path) const;

  const base::scoped_refptr<DefaultPrefLayer>& defaults() const {
    return defaults_;
  }

 protected:
  friend class base::RefCounted<PrefRegistry>;
  virtual ~PrefRegistry();

  // Runs after every registration; for subclasses.
  virtual void OnPrefRegistered(std::string_view path, uint32_t flags) {}

 private:
  void RegisterPreference(std::string_view path, base::Value default_value,
                          uint32_t flags);

  base::scoped_refptr<DefaultPrefLayer> defaults_;
  std::unordered_map<std::string, uint32_t> registration_flags_;
};

#endif  // COMPONENTS_PREFS_PREF_REGISTRY_H_
