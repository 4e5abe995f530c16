// Files of the device's read-only factory partition, "/factory". Tests put
// the partition elsewhere with base::PathService::Override(DIR_FACTORY, dir).

#ifndef SERVICE_BASE_FACTORY_PATH_H_
#define SERVICE_BASE_FACTORY_PATH_H_

#include <string_view>

#include "base/files/file_path.h"
#include "base/path_service.h"

namespace ondrel {

enum FactoryPathKey {
  DIR_FACTORY = 0x46414300,
};

inline constexpr char kFactoryDir[] = "/factory";

// |name| inside the factory partition.
inline base::FilePath GetFactoryFilePath(std::string_view name) {
  base::FilePath dir;
  if (!base::PathService::Get(DIR_FACTORY, &dir)) {
    dir = base::FilePath(kFactoryDir);
  }
  return dir.Append(name);
}

}  // namespace ondrel

#endif  // SERVICE_BASE_FACTORY_PATH_H_
