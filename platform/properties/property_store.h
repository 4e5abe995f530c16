// The property stand-in's store: one file per property, named by its key,
// in a directory that every process of the system shares. A write goes to a
// temporary file that is then renamed over the old one, so a reader sees
// either the old or the new value, never part of one, and the values
// survive the restart of any process. Resetting the store plays a device
// reboot: "persist." properties stay, the others go.

#ifndef PLATFORM_PROPERTIES_PROPERTY_STORE_H_
#define PLATFORM_PROPERTIES_PROPERTY_STORE_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace property_standin {

// The environment variable naming the store's directory, and the directory
// used when it is unset or empty.
inline constexpr char kStoreDirVariable[] = "PROPERTY_STANDIN_DIR";
inline constexpr char kDefaultStoreDir[] = "/data/property";

inline constexpr size_t kMaxKeyLength = 31;
inline constexpr size_t kMaxValueLength = 91;

enum class Status { kOk, kNotSet, kInvalid, kIoError };

// True for 1 to 31 bytes of letters, digits and ".-_@:", not starting or
// ending with "." and without "..": such a key is always a plain file name.
bool IsValidKey(std::string_view key);
// True for at most 91 bytes without a NUL.
bool IsValidValue(std::string_view value);

class PropertyStore {
 public:
  explicit PropertyStore(std::string dir);

  // The store in the directory named by kStoreDirVariable, read now.
  static PropertyStore FromEnvironment();

  const std::string& dir() const { return dir_; }

  Status Get(std::string_view key, std::string* value) const;
  // Creates the directory when it is missing.
  Status Set(std::string_view key, std::string_view value);
  // Every valid property in the directory, by key.
  std::optional<std::map<std::string, std::string>> List() const;
  // Removes every property but the "persist." ones.
  Status Reset();

 private:
  std::string PathOf(std::string_view key) const;

  std::string dir_;
};

}  // namespace property_standin

#endif  // PLATFORM_PROPERTIES_PROPERTY_STORE_H_
