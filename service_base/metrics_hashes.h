// Turn identifiers and version texts into the fixed-width numbers carried
// by metrics events.

#ifndef SERVICE_BASE_METRICS_HASHES_H_
#define SERVICE_BASE_METRICS_HASHES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace ondrel {

// The metric-name hash of event names, metadata names and histogram names:
// the first eight bytes of the text's MD5 digest, big-endian.
uint64_t HashMetricName(std::string_view name);
// The first four bytes of the text's SHA-1 digest, little-endian.
uint32_t HashToUint32(const std::string& text);
// The text as an unsigned 32-bit decimal number, else HashToUint32.
uint32_t ParseOrHashToUint32(const std::string& text);
// The first 16 hexadecimal digits of a GUID text (hyphens removed); 0 when
// they are not all hexadecimal digits.
uint64_t HashGuid64(const std::string& guid);
// An 8-digit hexadecimal app id as its value; any other text through the
// legacy app-id table.
uint32_t HashAppId32(const std::string& app_id);
// Up to four dot-separated numbers packed into 64 bits; -1 when the text
// is not such a version.
int64_t HashBuildNumber64(const std::string& build_number);
// Up to four dot-separated numbers, 16 bits each, high first; 0 for an
// empty text, -1 (logged) when a piece is not a number.
int64_t HashSdkVersion(const std::string& version);

}  // namespace ondrel

#endif  // SERVICE_BASE_METRICS_HASHES_H_
