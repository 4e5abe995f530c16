#include "components/metrics/compression_utils.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace ondrel {
namespace {

// Window bits 15 plus 16: a gzip wrapper instead of a zlib one.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
// Deflate never expands data more than this (a 258-byte match in two bits),
// so a trailer announcing more than this times the member's size lies.
constexpr uint64_t kMaxInflateRatio = 1032;

// zlib's deflateBound for gzip output, with room for the header.
uint64_t GzipCompressBound(uint64_t n) {
  const uint64_t m = n + n / 4096 + n / 16384 + n / (1u << 25) + 13;
  return m + m / 128 + 16;
}

}  // namespace

bool GzipCompress(std::string_view input, std::string* output) {
  constexpr uint64_t kMaxStreamSize = std::numeric_limits<uInt>::max();
  const uint64_t bound = GzipCompressBound(input.size());
  if (input.size() > kMaxStreamSize || bound > kMaxStreamSize) return false;
  std::unique_ptr<Bytef[]> buffer(new (std::nothrow) Bytef[bound]);
  if (!buffer) return false;

  z_stream stream = {};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                   kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  // An all-zero header: no name, no comment, modification time 0.
  gz_header header;
  std::memset(&header, 0, sizeof(header));
  int status = deflateSetHeader(&stream, &header);
  if (status == Z_OK) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = buffer.get();
    stream.avail_out = static_cast<uInt>(bound);
    status = deflate(&stream, Z_FINISH);
  }
  const uint64_t produced = stream.total_out;
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return false;
  output->assign(reinterpret_cast<const char*>(buffer.get()), produced);
  return true;
}

bool GzipUncompress(std::string_view input, std::string* output) {
  uint32_t expected_size = 0;
  if (input.size() >= 4) {
    const auto* tail =
        reinterpret_cast<const unsigned char*>(input.data() + input.size() - 4);
    expected_size = uint32_t{tail[0]} | uint32_t{tail[1]} << 8 |
                    uint32_t{tail[2]} << 16 | uint32_t{tail[3]} << 24;
  }
  // The announced size comes from the input: refuse what no member of this
  // length could hold instead of allocating it.
  if (expected_size > input.size() * kMaxInflateRatio) return false;
  if (input.size() > std::numeric_limits<uInt>::max()) return false;
  output->resize(expected_size);

  z_stream stream = {};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  // zlib wants a valid pointer even for an empty buffer.
  Bytef empty = 0;
  stream.next_out =
      output->empty() ? &empty : reinterpret_cast<Bytef*>(output->data());
  stream.avail_out = expected_size;
  // Stream end only: zlib has then checked the member's own trailer
  // against what it inflated. A need-dictionary or buffer error is a bad
  // member. The announced size was read from the end of the whole input,
  // so it is the member's (and the output holds exactly the inflated
  // bytes) only when the member ends there: bytes after it (a second
  // member, padding) would leave the output padded with zeros.
  const int status = inflate(&stream, Z_FINISH);
  const bool ends_the_input = stream.avail_in == 0;
  inflateEnd(&stream);
  return status == Z_STREAM_END && ends_the_input;
}

}  // namespace ondrel
