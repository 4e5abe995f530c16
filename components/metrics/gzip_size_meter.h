// GzipSizeMeter: how many bytes a stream of pieces takes once it is stored
// as one gzip member (GzipCompress of all the pieces, in order), known
// while the pieces arrive, without keeping them. A collector that must keep
// what it gathers below a stored-size limit asks Fits before it adds.
//
// The pieces go through deflate with the same settings as GzipCompress (the
// output is thrown away), which makes the same bytes as one GzipCompress of
// them all. The count is the exact size at the last measurement plus the
// pieces added since, counted as if stored uncompressed (what deflate falls
// back to for data it cannot shrink). Fits measures again, on a copy of the
// stream brought to its end, whenever that count would pass the limit; so
// a limit is reached only by what the pieces really take. (Deflate is not
// strictly additive: its choice of blocks may make the whole a few bytes
// more than the last measurement plus the new bytes stored. Limits leave
// room for that.)
//
// Holds zlib's state (about 256 KiB, twice that while measuring) from the
// first piece until Reset.

#ifndef COMPONENTS_METRICS_GZIP_SIZE_METER_H_
#define COMPONENTS_METRICS_GZIP_SIZE_METER_H_

#include <cstddef>
#include <memory>
#include <string_view>

namespace ondrel {

class GzipSizeMeter {
 public:
  GzipSizeMeter();
  GzipSizeMeter(const GzipSizeMeter&) = delete;
  GzipSizeMeter& operator=(const GzipSizeMeter&) = delete;
  ~GzipSizeMeter();

  // Whether |size| more bytes, whatever they are, keep the stored size at
  // most |limit|. May measure what was added so far.
  bool Fits(size_t size, size_t limit);
  // Counts |piece| as the next bytes of the stream.
  void Add(std::string_view piece);
  // The stored size of everything added so far: exact right after a
  // measurement, an upper bound (see above) between measurements.
  size_t UpperBound() const;
  // Forgets every piece and releases zlib's state.
  void Reset();

 private:
  struct Stream;

  // The stored size of everything added, exactly, into |measured_|.
  void Measure();
  // zlib failed: from here on pieces count as stored, until Reset.
  void Break();

  std::unique_ptr<Stream> stream_;
  bool broken_ = false;
  // Bytes deflate wrote for the pieces so far (the member's start).
  size_t written_ = 0;
  // The stored size at the last measurement, and the bytes added since.
  size_t measured_;
  size_t unmeasured_ = 0;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_GZIP_SIZE_METER_H_
