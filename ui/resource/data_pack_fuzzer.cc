// Resource packs come from files: any bytes, plain or compressed, must load
// or be refused, and every resource of a loaded pack must read within it.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "ui/resource/data_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetMinLogLevel(logging::LOGGING_FATAL);
  // The pack reader maps files: hand it the input as an in-memory file.
  const int fd = memfd_create("pack", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  ondrel::ui::DataPack pack(0);
  if (pack.Load(base::FilePath("/proc/self/fd/" + std::to_string(fd)))) {
    uint32_t sum = 0;
    for (uint32_t id = 0; id <= 0xffff; ++id) {
      std::string_view bytes;
      if (!pack.GetResource(static_cast<uint16_t>(id), &bytes)) continue;
      for (char c : bytes) sum += static_cast<uint8_t>(c);
    }
    if (sum == 0xdeadbeef) write(STDERR_FILENO, "", 0);  // Keep the reads.
  }
  close(fd);
  return 0;
}
