// In-memory gzip: each stored usage log is compressed with GzipCompress;
// the sound resource packs are read with GzipUncompress.

#ifndef COMPONENTS_METRICS_COMPRESSION_UTILS_H_
#define COMPONENTS_METRICS_COMPRESSION_UTILS_H_

#include <string>
#include <string_view>

namespace ondrel {

// Replaces |output| with one gzip member of |input| (default level, header
// without name, comment or modification time, so equal inputs give equal
// bytes). Returns false, leaving |output| untouched, when memory runs out or
// the input exceeds 4 GiB - 1.
bool GzipCompress(std::string_view input, std::string* output);

// Inflates one gzip member. |output| is sized from the member's trailer and
// filled; true only when the member fills the whole input (nothing follows
// it, not even a second member) and inflates completely to exactly that
// size with a matching checksum. On false |output|'s content is
// unspecified.
bool GzipUncompress(std::string_view input, std::string* output);

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_COMPRESSION_UTILS_H_
