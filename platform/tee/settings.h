// Keys and settings of the simulated trusted applications: files in the
// directory named by TEE_STANDIN_DIR.

#ifndef PLATFORM_TEE_SETTINGS_H_
#define PLATFORM_TEE_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tee_standin {

class Settings {
 public:
  // Reads the directory name from the environment now.
  static Settings FromEnvironment();

  explicit Settings(std::string dir) : dir_(std::move(dir)) {}

  // The whole file |name| of the directory; nullopt when there is no
  // directory, the name is not a plain file name, or the file is unreadable.
  std::optional<std::vector<uint8_t>> Read(const std::string& name) const;

 private:
  std::string dir_;
};

}  // namespace tee_standin

#endif  // PLATFORM_TEE_SETTINGS_H_
