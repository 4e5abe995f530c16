/*
 * Turns the text of the two bookkeeping files into base::Value objects and back, sharing no state
 * between calls. DumpInfo decides whether a lock-file line counts, but ParseLockfile hands on the
 * object as it was read, so SerializeLockfile can write back keys that a DumpInfo drops.
 * LockfileEntryKey instead writes the DumpInfo's own record, which makes its results comparable.
 */
#include "crash/linux/lockfile_format.h"

#include <utility>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/strings/string_split.h"
#include "crash/linux/dump_info.h"

namespace ondrel {
namespace {

constexpr char kRatelimitKey[] = "ratelimit";
constexpr char kPeriodStartKey[] = "period_start";
constexpr char kPeriodDumpsKey[] = "period_dumps";

}  // namespace

ParsedLockfile::ParsedLockfile() = default;
ParsedLockfile::ParsedLockfile(ParsedLockfile&&) = default;
ParsedLockfile& ParsedLockfile::operator=(ParsedLockfile&&) = default;
ParsedLockfile::~ParsedLockfile() = default;

ParsedLockfile ParseLockfile(std::string_view text) {
  ParsedLockfile parsed;
  size_t line_number = 0;
  for (const std::string_view line : base::SplitStringPiece(
           text, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL)) {
    // Counted before the empty check so that numbers match positions in the text: in "\nnot
    // json\n" the bad line is number 2.
    ++line_number;
    if (line.empty()) continue;
    std::optional<base::Value> value = base::JSONReader::Read(line);
    if (!value || !DumpInfo(&*value).valid()) {
      parsed.malformed_lines.push_back(line_number);
      continue;
    }
    parsed.entries.Append(std::move(*value));
  }
  return parsed;
}

std::optional<std::string> LockfileEntryKey(std::string_view line) {
  const std::optional<base::Value> value = base::JSONReader::Read(line);
  if (!value) return std::nullopt;
  const DumpInfo entry(&*value);
  if (!entry.valid()) return std::nullopt;
  std::string key;
  if (!base::JSONWriter::Write(entry.ToValue(), &key)) return std::nullopt;
  return key;
}

bool SerializeLockfile(const base::Value::List& entries, std::string* text) {
  text->clear();
  std::string line;
  for (const base::Value& entry : entries) {
    // Write replaces what the buffer held, so one string serves every entry. On failure the output
    // keeps the entries before the failing one and is incomplete.
    if (!base::JSONWriter::Write(entry, &line)) return false;
    *text += line;
    *text += '\n';
  }
  return true;
}

std::optional<base::Value::Dict> ParseMetadata(std::string_view text) {
  std::optional<base::Value::Dict> metadata = base::JSONReader::ReadDict(text);
  if (!metadata) return std::nullopt;
  const base::Value::Dict* ratelimit = metadata->FindDict(kRatelimitKey);
  // Two members with both lookups succeeding leave no room for a third key. FindDouble also takes
  // an integer, so a start of 0 passes, while FindInt turns down a count of 1.5.
  if (!ratelimit || ratelimit->size() != 2 ||
      !ratelimit->FindDouble(kPeriodStartKey)) {
    return std::nullopt;
  }
  const std::optional<int> dumps = ratelimit->FindInt(kPeriodDumpsKey);
  if (!dumps || *dumps < 0) return std::nullopt;
  return metadata;
}

base::Value::Dict NewMetadata() {
  base::Value::Dict ratelimit;
  ratelimit.Set(kPeriodStartKey, 0.0);
  ratelimit.Set(kPeriodDumpsKey, 0);
  base::Value::Dict metadata;
  metadata.Set(kRatelimitKey, std::move(ratelimit));
  return metadata;
}

}  // namespace ondrel
