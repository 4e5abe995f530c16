/*
 * Turns the first line of a small file into a bool, with false and a logged ERROR as the fallback.
 */
#include "device/usb/sysfs_bool.h"

#include <string>
#include <vector>

#include "base/files/file.h"
#include "base/logging.h"

namespace ondrel {

bool ReadBoolFromSysfs(const base::FilePath& path, size_t max_bytes) {
  base::File file(path, base::File::FLAG_OPEN | base::File::FLAG_READ);
  std::vector<char> buffer(max_bytes);
  // A failed open becomes -1 and so shares the branch for failed reads.
  int read = file.IsValid()
                 ? file.Read(0, buffer.data(), static_cast<int>(buffer.size()))
                 : -1;
  if (read < 0) {
    LOG(ERROR) << "Error in reading from sysfs_file=" << path.value()
               << ". Returning default_value="
               << "0";
    return false;
  }
  std::string text(buffer.data(), static_cast<size_t>(read));
  // Without a newline, find gives npos and the text stays whole. An empty file leaves "", which is
  // reported as unexpected.
  text = text.substr(0, text.find('\n'));
  if (text == "1") return true;
  if (text == "0") return false;
  LOG(ERROR) << "Got unexpected value=" << text
             << " from sysfs_file=" << path.value() << ", expected '0' or '1'."
             << "Returning default_value="
             << "0";
  return false;
}

}  // namespace ondrel
