// The dump directory's bookkeeping files are written by other processes:
// their texts must never end the daemon, and what is kept must write back
// and read again unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/check.h"
#include "crash/linux/dump_info.h"
#include "crash/linux/lockfile_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  ondrel::ParsedLockfile parsed = ondrel::ParseLockfile(text);
  std::string written;
  CHECK(ondrel::SerializeLockfile(parsed.entries, &written));
  ondrel::ParsedLockfile again = ondrel::ParseLockfile(written);
  CHECK(again.malformed_lines.empty());
  CHECK(again.entries == parsed.entries);
  for (const base::Value& entry : parsed.entries) {
    const ondrel::DumpInfo info(&entry);
    CHECK(info.valid());
    // A record rebuilt from an entry is itself a valid entry.
    const base::Value rebuilt(info.ToValue());
    CHECK(ondrel::DumpInfo(&rebuilt).valid());
  }

  ondrel::ParseMetadata(text);
  return 0;
}
