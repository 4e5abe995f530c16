// The dump directory's bookkeeping files are written by other processes:
// their texts must never end the daemon, and what is kept must write back
// and read again unchanged. Whatever files the entries name, each keeps
// only files of its own list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "base/logging.h"
#include "crash/linux/dump_info.h"
#include "crash/linux/entry_ownership.h"
#include "crash/linux/lockfile_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetMinLogLevel(logging::LOGGING_FATAL);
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

  std::vector<ondrel::DumpInfo> entries;
  for (const base::Value& entry : parsed.entries) entries.emplace_back(&entry);
  const ondrel::EntryOwnership ownership(
      entries, base::FilePath("/nonexistent/lockfile"),
      base::FilePath("/nonexistent/metadata"));
  for (size_t i = 0; i < entries.size(); ++i) {
    const ondrel::DumpInfo own = ownership.OwnFiles(i);
    CHECK(own.valid());
    CHECK(own.dump().empty() || own.dump() == entries[i].dump());
    CHECK(own.logfile().empty() || own.logfile() == entries[i].logfile());
    // The attachments it keeps, in their order.
    size_t next = 0;
    for (const std::string& attachment : own.attachments()) {
      while (next < entries[i].attachments().size() &&
             entries[i].attachments()[next] != attachment) {
        ++next;
      }
      CHECK(next < entries[i].attachments().size());
      ++next;
    }
  }

  ondrel::ParseMetadata(text);
  return 0;
}
