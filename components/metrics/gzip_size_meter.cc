#include "components/metrics/gzip_size_meter.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace ondrel {
namespace {

// As GzipCompress: default level, gzip wrapper, memory level 8.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
// What GzipCompress makes of no bytes: header, empty final block, trailer.
constexpr size_t kEmptyMemberSize = 20;
// A stored block holds at most this much and costs 5 bytes besides.
constexpr size_t kStoredBlock = 65535;
constexpr size_t kBlockOverhead = 5;
// deflate takes at most this much input per call.
constexpr size_t kMaxPiece = std::numeric_limits<uInt>::max();

// What |size| more bytes add to a stored stream at most: stored as they
// are, in stored blocks.
size_t StoredSize(size_t size) {
  return size + kBlockOverhead * (size / kStoredBlock + 1);
}

// Runs deflate over what |z| holds, counting its output, until it has taken
// all its input (and, for Z_FINISH, written its end). False on an error.
bool Run(z_stream* z, int flush, size_t* written) {
  Bytef scratch[16 * 1024];
  while (true) {
    z->next_out = scratch;
    z->avail_out = sizeof(scratch);
    const int status = deflate(z, flush);
    if (status == Z_STREAM_ERROR) return false;
    *written += sizeof(scratch) - z->avail_out;
    if (flush == Z_FINISH ? status == Z_STREAM_END : z->avail_out != 0)
      return true;
  }
}

}  // namespace

struct GzipSizeMeter::Stream {
  z_stream z = {};
};

GzipSizeMeter::GzipSizeMeter() : measured_(kEmptyMemberSize) {}

GzipSizeMeter::~GzipSizeMeter() { Reset(); }

bool GzipSizeMeter::Fits(size_t size, size_t limit) {
  if (UpperBound() + StoredSize(size) > limit && unmeasured_ > 0) Measure();
  return UpperBound() + StoredSize(size) <= limit;
}

void GzipSizeMeter::Add(std::string_view piece) {
  unmeasured_ += piece.size();
  if (broken_) return;
  if (!stream_) {
    stream_ = std::make_unique<Stream>();
    if (deflateInit2(&stream_->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED,
                     kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
      Break();
      return;
    }
  }
  do {
    const size_t now = std::min(piece.size(), kMaxPiece);
    stream_->z.next_in =
        reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream_->z.avail_in = static_cast<uInt>(now);
    if (!Run(&stream_->z, Z_NO_FLUSH, &written_)) {
      Break();
      return;
    }
    piece.remove_prefix(now);
  } while (!piece.empty());
}

void GzipSizeMeter::Measure() {
  if (!stream_) return;
  // The stream itself goes on; a copy is brought to its end.
  z_stream copy;
  if (deflateCopy(&copy, &stream_->z) != Z_OK) return;
  size_t size = written_;
  copy.next_in = nullptr;
  copy.avail_in = 0;
  const bool finished = Run(&copy, Z_FINISH, &size);
  deflateEnd(&copy);
  if (!finished) return;
  measured_ = size;
  unmeasured_ = 0;
}

void GzipSizeMeter::Break() {
  if (stream_) deflateEnd(&stream_->z);
  stream_.reset();
  broken_ = true;
}

size_t GzipSizeMeter::UpperBound() const {
  return measured_ + (unmeasured_ == 0 ? 0 : StoredSize(unmeasured_));
}

void GzipSizeMeter::Reset() {
  if (stream_) deflateEnd(&stream_->z);
  stream_.reset();
  broken_ = false;
  written_ = 0;
  measured_ = kEmptyMemberSize;
  unmeasured_ = 0;
}

}  // namespace ondrel
