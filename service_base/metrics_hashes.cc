/*
 * Each function reduces a text to a fixed-width integer by digest, by parsing, or by packing
 * version pieces. Byte order, field widths and failure values are part of the result, so changing
 * one changes the numbers produced for the same text.
 */
#include "service_base/metrics_hashes.h"

#include <openssl/md5.h>
#include <openssl/sha.h>

#include <optional>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "service_base/legacy_app_id_mapper.h"

namespace ondrel {
namespace {

bool IsAllHexDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!base::IsHexDigit(c)) return false;
  }
  return true;
}

// The dot-separated pieces of a version, each trimmed; empty pieces kept.
std::vector<std::string> VersionPieces(const std::string& text) {
  // Keeping empty pieces makes "1..2" fail at its middle piece instead of passing as "1.2".
  return base::SplitString(text, ".", base::TRIM_WHITESPACE,
                           base::SPLIT_WANT_ALL);
}

std::optional<uint32_t> ParsePiece(const std::string& piece) {
  unsigned value = 0;
  if (!base::StringToUint(piece, &value)) return std::nullopt;
  return value;
}

}  // namespace

uint64_t HashMetricName(std::string_view name) {
  uint8_t digest[MD5_DIGEST_LENGTH];
  MD5(reinterpret_cast<const uint8_t*>(name.data()), name.size(), digest);
  uint64_t value = 0;
  // The first digest byte ends up highest: d4 1d ... 04 becomes 0xd41d8cd98f00b204.
  for (int i = 0; i < 8; ++i) value = value << 8 | digest[i];
  return value;
}

uint32_t HashToUint32(const std::string& text) {
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
  return static_cast<uint32_t>(digest[0]) |
         static_cast<uint32_t>(digest[1]) << 8 |
         static_cast<uint32_t>(digest[2]) << 16 |
         static_cast<uint32_t>(digest[3]) << 24;
}

uint32_t ParseOrHashToUint32(const std::string& text) {
  unsigned value = 0;
  // A number beyond 32 bits, such as 4294967296, does not parse and is hashed as text.
  if (base::StringToUint(text, &value)) return value;
  return HashToUint32(text);
}

uint64_t HashGuid64(const std::string& guid) {
  std::string digits;
  for (char c : guid) {
    if (c != '-') digits += c;
  }
  digits = digits.substr(0, 16);
  uint64_t value = 0;
  // The digit check runs first, so a "0x" prefix or a sign gives 0 instead of being parsed. Fewer
  // than 16 digits are accepted: "12-34" gives 0x1234.
  if (!IsAllHexDigits(digits) || !base::HexStringToUInt64(digits, &value)) {
    return 0;
  }
  return value;
}

uint32_t HashAppId32(const std::string& app_id) {
  uint32_t value = 0;
  // Exactly eight digits fill 32 bits, so the parse cannot overflow.
  if (app_id.size() == 8 && IsAllHexDigits(app_id) &&
      base::HexStringToUInt(app_id, &value)) {
    return value;
  }
  return LegacyAppIdMapperImpl::Get().Map(app_id);
}

int64_t HashBuildNumber64(const std::string& build_number) {
  std::vector<std::string> pieces = VersionPieces(build_number);
  const size_t count = pieces.size();
  if (count == 0 || count > 4) return -1;
  uint64_t result = 0;
  for (size_t i = 0; i < count; ++i) {
    std::optional<uint32_t> value = ParsePiece(pieces[i]);
    if (!value) return -1;
    if (count == 1) {
      // The whole value: shifting by the full 64-bit width is undefined.
      result = *value;
      break;
    }
    // Two pieces get 32 bits each and four get 16 each; three get 16, 16 and 32. So "1.2.3" packs
    // to 0x0001000200000003.
    const unsigned width = count == 3 ? (i == 2 ? 32 : 16) : 64 / count;
    const uint64_t mask = (uint64_t{1} << width) - 1;
    result = (result << width) | (*value & mask);
  }
  return static_cast<int64_t>(result);
}

int64_t HashSdkVersion(const std::string& version) {
  if (version.empty()) return 0;
  std::vector<std::string> pieces = VersionPieces(version);
  uint64_t result = 0;
  for (size_t i = 0; i < 4; ++i) {
    // Shifts even when a piece is missing, so "1.2" fills the high half: 0x0001000200000000.
    // Pieces after the fourth are never parsed.
    result <<= 16;
    if (i >= pieces.size()) continue;
    std::optional<uint32_t> value = ParsePiece(pieces[i]);
    if (!value) {
      LOG(ERROR) << "Sdk version " << version << " is not in correct format.";
      return -1;
    }
    result |= *value & 0xFFFF;
  }
  return static_cast<int64_t>(result);
}

}  // namespace ondrel
