/*
 * Turns each typed registration into a default value plus optional flags. The Register methods
 * wrap their argument as a base::Value and meet in RegisterPreference, which hands the default to
 * the shared layer, notes the flags and then calls the subclass hook. The kind of value wrapped is
 * what fixes the preference's type.
 */
#include "components/prefs/pref_registry.h"

#include <utility>

#include "components/prefs/pref_value_codec.h"

PrefRegistry::PrefRegistry()
    : defaults_(base::MakeRefCounted<DefaultPrefLayer>()) {}

PrefRegistry::~PrefRegistry() = default;

void PrefRegistry::RegisterBoolean(std::string_view path, bool default_value,
                                   uint32_t flags) {
  RegisterPreference(path, base::Value(default_value), flags);
}

void PrefRegistry::RegisterInteger(std::string_view path, int default_value,
                                   uint32_t flags) {
  RegisterPreference(path, base::Value(default_value), flags);
}

void PrefRegistry::RegisterString(std::string_view path,
                                  std::string_view default_value,
                                  uint32_t flags) {
  RegisterPreference(path, base::Value(default_value), flags);
}

void PrefRegistry::RegisterList(std::string_view path, uint32_t flags) {
  RegisterPreference(path, base::Value(base::Value::List()), flags);
}

void PrefRegistry::RegisterDictionary(std::string_view path, uint32_t flags) {
  RegisterPreference(path, base::Value(base::Value::Dict()), flags);
}

void PrefRegistry::RegisterInt64(std::string_view path, int64_t default_value,
                                 uint32_t flags) {
  // Held as text: a default of 5 becomes the string "5", so the registered type is string, not
  // integer.
  RegisterPreference(path, Int64ToPrefValue(default_value), flags);
}

void PrefRegistry::RegisterUint64(std::string_view path, uint64_t default_value,
                                  uint32_t flags) {
  RegisterPreference(path, Uint64ToPrefValue(default_value), flags);
}

void PrefRegistry::RegisterTime(std::string_view path, base::Time default_value,
                                uint32_t flags) {
  // A time one second after the 1601 start is held as "1000000".
  RegisterPreference(path, TimeToPrefValue(default_value), flags);
}

uint32_t PrefRegistry::GetRegistrationFlags(std::string_view path) const {
  auto it = registration_flags_.find(std::string(path));
  return it == registration_flags_.end() ? kNoRegistrationFlags : it->second;
}

void PrefRegistry::RegisterPreference(std::string_view path,
                                      base::Value default_value,
                                      uint32_t flags) {
  defaults_->SetDefaultValue(path, std::move(default_value));
  // Zero is not stored, since the lookup already returns it for a path with no entry.
  if (flags != kNoRegistrationFlags) {
    // Replaces earlier flags rather than merging them: 256 followed by 1 leaves 1.
    registration_flags_[std::string(path)] = flags;
  }
  // Called last, so a subclass finds the default and the flags already in place.
  OnPrefRegistered(path, flags);
}
