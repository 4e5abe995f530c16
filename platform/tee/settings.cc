/*
 * Finds the settings directory through the environment and loads whole files from it as bytes; an
 * unset variable becomes an empty directory name, which makes Read return nullopt.
 */
#include "platform/tee/settings.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/tee/tee_standin_control.h"

namespace tee_standin {

Settings Settings::FromEnvironment() {
  const char* dir = std::getenv(kSettingsDirVariable);
  return Settings(dir ? dir : "");
}

std::optional<std::vector<uint8_t>> Settings::Read(
    const std::string& name) const {
  // Refusing separators and dot names keeps the lookup inside the directory itself.
  if (dir_.empty() || name.empty() || name.find('/') != std::string::npos ||
      name == "." || name == "..") {
    return std::nullopt;
  }
  std::ifstream file(dir_ + "/" + name, std::ios::binary);
  if (!file) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace tee_standin
