// The texts of the dump directory's two bookkeeping files.
//
// Lock file: one JSON object a line, each a DumpInfo, every line ended by
// "\n"; the order of the lines is the upload order.
// Metadata file: {"ratelimit": {"period_start": <seconds since the Unix
// epoch>, "period_dumps": <entries counted in the period>}}.

#ifndef CRASH_LINUX_LOCKFILE_FORMAT_H_
#define CRASH_LINUX_LOCKFILE_FORMAT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/values.h"

namespace ondrel {

// Larger bookkeeping files are not read: they cannot be ours.
inline constexpr size_t kMaxLockfileSize = 8 * 1024 * 1024;
inline constexpr size_t kMaxMetadataSize = 64 * 1024;

struct ParsedLockfile {
  ParsedLockfile();
  ParsedLockfile(ParsedLockfile&&);
  ParsedLockfile& operator=(ParsedLockfile&&);
  ~ParsedLockfile();

  // The objects of the valid lines, in order, as they were written (keys a
  // DumpInfo does not keep, like "name", stay).
  base::Value::List entries;
  // Numbers (from 1) of the non-empty lines that are not a valid entry.
  std::vector<size_t> malformed_lines;
};

// Splits |text| at "\n" (empty lines are skipped) and keeps each line that
// is a valid DumpInfo object. A malformed line costs only itself.
ParsedLockfile ParseLockfile(std::string_view text);

// The entry a lock-file line lists, as the record it reads as (written
// the one way records are written): lines that list the same entry in
// other spellings ("0x10" for "16", keys in another order, a "name") have
// the same key. None for a line that is not a valid entry.
std::optional<std::string> LockfileEntryKey(std::string_view line);

// Each entry as compact JSON followed by "\n". False when an entry cannot
// be written as JSON.
bool SerializeLockfile(const base::Value::List& entries, std::string* text);

// The metadata object when |text| is one: a "ratelimit" object with exactly
// "period_start" (a number) and "period_dumps" (an integer >= 0); other
// top-level members are allowed.
std::optional<base::Value::Dict> ParseMetadata(std::string_view text);

// Metadata of a new period that starts at the epoch, so the first check
// starts a new one.
base::Value::Dict NewMetadata();

}  // namespace ondrel

#endif  // CRASH_LINUX_LOCKFILE_FORMAT_H_
