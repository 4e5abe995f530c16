// Opens arbitrary bytes as a zip archive, compares the entries' paths and
// reads every entry.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/installer/installer_log.h"
#include "tools/installer/zip_archive.h"
#include "tools/installer/zip_extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("zip", MFD_CLOEXEC);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
    if (fd >= 0) close(fd);
    return 0;
  }
  std::string out, err;
  installer::CaptureOutputForTesting(&out, &err);
  installer::ZipArchive archive;
  if (installer::OpenZipArchiveFromDescriptor(fd, "fuzz", &archive) == 0) {
    installer::HasDistinctPaths(&archive);
    for (uint32_t i = 0; i < archive.entry_count; ++i) {
      const installer::ZipEntry* entry = &archive.entries[i];
      std::string name(entry->Name());
      installer::FindZipEntry(&archive, name.c_str());
      if (installer::IsPlausibleUncompressedLength(entry) &&
          entry->uncompressed_length <= (1u << 20)) {
        std::vector<uint8_t> memory(entry->uncompressed_length);
        installer::ReadEntryToMemory(&archive, entry, memory.data());
      }
      uint8_t buffer[64];
      installer::ExtractEntryToBuffer(&archive, entry, buffer, sizeof(buffer));
    }
    installer::CloseZipArchive(&archive);
  }
  installer::CaptureOutputForTesting(nullptr, nullptr);
  close(fd);
  return 0;
}
