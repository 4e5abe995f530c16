/*
 * Turns a partition table in the /proc/mtd layout into one printed bad-block count per partition.
 * PrintBadBlockCounts reads the text, ParseMtdTable builds the records line by line, and
 * CountBadBlocks then opens each device node and queries it through the caller's function. The
 * table is accepted or refused as a whole before any output, while a failed count marks only its
 * own row and the exit status.
 */
#include "tools/maintenance/bad_block_count.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"

namespace ondrel::maintenance {
namespace {

// The first line has to equal this text exactly, runs of blanks included.
constexpr char kHeader[] = "dev:    size   erasesize  name";

// Hexadecimal with an optional "0x" prefix, nothing else (no sign, no
// blanks, no "0X": the base parser alone would take them), within a signed
// 32-bit value.
bool ParseHex32(std::string_view text, int32_t* value) {
  // Drops one prefix at most: "0x1f00000" leaves "1f00000", which is 32505856, while a bare "0x"
  // leaves nothing and is refused below.
  if (text.starts_with("0x")) text.remove_prefix(2);
  int parsed = 0;
  if (text.empty() || !std::ranges::all_of(text, base::IsHexDigit) ||
      !base::HexStringToInt(text, &parsed)) {
    return false;
  }
  *value = parsed;
  return true;
}

bool ParseLine(const std::string& line, MtdPartition* partition) {
  std::vector<std::string> fields = base::SplitString(
      line, " ", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
  // A quoted name with one blank in it splits into two fields, so such a line has five and is
  // refused.
  if (fields.size() != 4) {
    LOG(ERROR) << "Invalid mtd table line: " << line;
    return false;
  }
  std::vector<std::string> device = base::SplitString(
      fields[0], ":", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
  // A field of colons alone splits into nothing; the empty name then fails the prefix test instead
  // of indexing an empty vector.
  partition->device = device.empty() ? std::string() : device[0];
  if (!partition->device.starts_with("mtd")) {
    LOG(ERROR) << "Mtd dev doesn't start with mtd: " << partition->device;
    return false;
  }
  if (!ParseHex32(fields[1], &partition->size)) {
    LOG(ERROR) << "Failed to convert size from hex to int: " << fields[1];
    return false;
  }
  if (!ParseHex32(fields[2], &partition->erase_size)) {
    LOG(ERROR) << "Failed to convert erasesize from hex to int: " << fields[2];
    return false;
  }
  std::vector<std::string> name = base::SplitString(
      fields[3], "\"", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
  // Quotes act as separators and empty pieces are dropped: "boot" in quotes gives one piece, a
  // pair of quotes with nothing inside gives none, and "a"b" gives two.
  if (name.size() != 1) {
    LOG(ERROR) << "Invalid mtd name. Not correctly wrapped with quotes: "
               << fields[3];
    return false;
  }
  partition->name = name[0];
  return true;
}

// The bad-block count of |partition|, or -1 (logged) when unavailable.
int64_t CountBadBlocks(const std::string& device_path,
                       EccStatsFunction get_stats) {
  int fd = open(device_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;  // Before logging can change it.
    LOG(ERROR) << "Failed to open mtd device: " << device_path
               << ", error: " << strerror(error);
    return -1;
  }
  EccStats stats;
  memset(&stats, 0, sizeof(stats));
  // Wider than the unsigned bad_blocks, so that even 4294967295 stays distinct from the -1 that
  // marks a failure.
  int64_t count = -1;
  if (get_stats(fd, &stats) < 0) {
    int error = errno;
    LOG(ERROR) << "ECCGETSTATS failed: " << strerror(error);
  } else {
    count = stats.bad_blocks;
  }
  close(fd);
  return count;
}

}  // namespace

int GetEccStats(int fd, EccStats* stats) {
  return ioctl(fd, kEccGetStats, stats);
}

bool ParseMtdTable(const std::string& content,
                   std::vector<MtdPartition>* partitions) {
  std::vector<std::string> lines = base::SplitString(
      content, "\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
  // Blank lines are already dropped, so this demands the header and at least one partition.
  if (lines.size() < 2) {
    LOG(ERROR) << "Invalid mtd table: " << content;
    return false;
  }
  if (lines[0] != kHeader) {
    LOG(ERROR) << "Wrong mtd table header: " << lines[0];
    return false;
  }
  // Filled locally, with line i going to entry i - 1, so that a bad line leaves the caller's
  // vector as it was.
  std::vector<MtdPartition> result(lines.size() - 1);
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!ParseLine(lines[i], &result[i - 1])) return false;
  }
  *partitions = std::move(result);
  return true;
}

int PrintBadBlockCounts(const std::string& table_path,
                        const std::string& device_dir,
                        EccStatsFunction get_stats, FILE* out) {
  std::string content;
  std::vector<MtdPartition> partitions;
  bool parsed = false;
  if (!base::ReadFileToString(base::FilePath(table_path), &content)) {
    int error = errno;
    LOG(ERROR) << "Failed to get mtd table: " << strerror(error);
  } else {
    parsed = ParseMtdTable(content, &partitions);
  }
  if (!parsed) {
    LOG(ERROR) << "Failed to parse /proc/mtd";
    return 1;
  }

  fprintf(out, "Bad block count\n");
  fprintf(out, "----------------------------------\n");
  int status = 0;
  for (const MtdPartition& partition : partitions) {
    // Plain concatenation, so device_dir must end in a slash: "/dev/" and "mtd0" give "/dev/mtd0".
    int64_t count = CountBadBlocks(device_dir + partition.device, get_stats);
    fprintf(out, "%-7s%-20s", partition.device.c_str(), partition.name.c_str());
    if (count < 0) {
      fprintf(out, "Error calculating. See logs.\n");
      status = 1;
    } else {
      fprintf(out, "%lld\n", static_cast<long long>(count));
    }
  }
  return status;
}

}  // namespace ondrel::maintenance
