// Boolean sysfs attributes: files whose first line is "0" or "1".

#ifndef DEVICE_USB_SYSFS_BOOL_H_
#define DEVICE_USB_SYSFS_BOOL_H_

#include <cstddef>

#include "base/files/file_path.h"

namespace ondrel {

// Reads at most |max_bytes| of |path| and returns whether its first line
// is "1". An unreadable file or any text other than "0" and "1" logs an
// ERROR and gives false.
bool ReadBoolFromSysfs(const base::FilePath& path, size_t max_bytes);

}  // namespace ondrel

#endif  // DEVICE_USB_SYSFS_BOOL_H_
