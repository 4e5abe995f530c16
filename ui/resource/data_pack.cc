/*
 * Loads a resource pack and serves byte ranges of it by 16-bit id. Load maps the file, swaps the
 * mapping for an inflated string when the bytes start with a gzip header, and has ParseIndex check
 * the tables and set the table pointers. Lookups go through FindEntry to an entry index, and
 * GetResource turns that entry and the next one into a view. Table pointers and returned views
 * point into data_source_, so they hold only while it stays in place.
 */
#include "ui/resource/data_pack.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "base/command_line.h"
#include "base/files/file.h"
#include "base/files/memory_mapped_file.h"
#include "base/logging.h"
#include "base/metrics/histogram_macros.h"
#include "base/no_destructor.h"
#include "base/numerics/byte_conversions.h"
#include "base/synchronization/lock.h"
#include "components/metrics/compression_utils.h"

namespace ondrel::ui {
namespace {

constexpr char kPrintResourceIdsSwitch[] = "print-resource-ids";

constexpr size_t kEntrySize = 6;  // u16 id, u32 offset.
constexpr size_t kAliasSize = 4;  // u16 id, u16 entry index.
constexpr size_t kHeaderSizeV4 = 9;
constexpr size_t kHeaderSizeV5 = 12;

using base::ReadLittleEndianU16;
using base::ReadLittleEndianU32;

void RecordLoadError(DataPack::LoadError error) {
  UMA_HISTOGRAM_ENUMERATION("DataPack.Load", error, DataPack::kLoadErrorsCount);
}

// Whether |data| begins with a complete gzip member header (RFC 1952).
bool HasGzipHeader(std::string_view data) {
  enum Flag : uint8_t { FHCRC = 2, FEXTRA = 4, FNAME = 8, FCOMMENT = 16 };
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  const size_t size = data.size();
  // ID1, ID2, CM, FLG, MTIME (4), XFL, OS.
  if (size < 10 || p[0] != 0x1f || p[1] != 0x8b || p[2] != 8) return false;
  const uint8_t flags = p[3];
  // at stays at or below size throughout, so size - at cannot wrap. The optional fields are walked
  // in the order the format gives them, since the start of one depends on the length of those
  // before it.
  size_t at = 10;
  if (flags & FEXTRA) {
    if (size - at < 2) return false;
    const size_t length = ReadLittleEndianU16(p + at);
    at += 2;
    if (size - at < length) return false;
    at += length;
  }
  for (Flag text : {FNAME, FCOMMENT}) {
    if (!(flags & text)) continue;
    // With nothing left after at, memchr searches zero bytes and returns null, so an unterminated
    // name or comment is refused.
    const void* end = std::memchr(p + at, 0, size - at);
    if (!end) return false;
    at = static_cast<size_t>(static_cast<const uint8_t*>(end) - p) + 1;
  }
  if (flags & FHCRC) {
    if (size - at < 2) return false;
  }
  return true;
}

// The gzip trailer's uncompressed size (modulo 4 GiB).
uint32_t GzipAnnouncedSize(std::string_view data) {
  // Needs at least 4 bytes; Load tests the size before calling.
  return ReadLittleEndianU32(reinterpret_cast<const uint8_t*>(data.data()) +
                             data.size() - 4);
}

// Prints "Resource=<id>" once per identifier for the process's life.
class PrintedResourceIds {
 public:
  static PrintedResourceIds* Get() {
    static base::NoDestructor<PrintedResourceIds> instance;
    return instance.get();
  }
  void PrintOnce(uint16_t resource_id) {
    // Held across the print as well, so two threads asking for one id produce a single line.
    base::AutoLock lock(lock_);
    if (printed_.insert(resource_id).second) {
      std::printf("Resource=%d\n", resource_id);
      std::fflush(stdout);
    }
  }
  void Reset() {
    base::AutoLock lock(lock_);
    printed_.clear();
  }

 private:
  base::Lock lock_;
  std::set<uint16_t> printed_;
};

}  // namespace

class DataPack::DataSource {
 public:
  virtual ~DataSource() = default;
  virtual std::string_view bytes() const = 0;
};

class DataPack::MappedFileDataSource : public DataPack::DataSource {
 public:
  explicit MappedFileDataSource(std::unique_ptr<base::MemoryMappedFile> file)
      : file_(std::move(file)) {}
  std::string_view bytes() const override {
    return {reinterpret_cast<const char*>(file_->data()), file_->length()};
  }

 private:
  std::unique_ptr<base::MemoryMappedFile> file_;
};

class DataPack::StringDataSource : public DataPack::DataSource {
 public:
  explicit StringDataSource(std::string data) : data_(std::move(data)) {}
  std::string_view bytes() const override { return data_; }

 private:
  const std::string data_;
};

DataPack::DataPack(int scale_factor) : scale_factor_(scale_factor) {}

// Defined here because destroying data_source_ needs the complete DataSource, which the header
// only declares.
DataPack::~DataPack() = default;

std::string_view DataPack::bytes() const {
  return data_source_ ? data_source_->bytes() : std::string_view();
}

bool DataPack::Load(const base::FilePath& path) {
  base::File file(path, base::File::FLAG_OPEN | base::File::FLAG_READ);
  // Failing to open or map leaves data_source_ as it was; the failures further down clear it.
  if (!file.IsValid()) {
    RecordLoadError(kOpenFailed);
    return false;
  }
  auto mapped = std::make_unique<base::MemoryMappedFile>();
  if (!mapped->Initialize(std::move(file))) {
    RecordLoadError(kMapFailed);
    return false;
  }
  data_source_ = std::make_unique<MappedFileDataSource>(std::move(mapped));

  const std::string_view contents = bytes();
  if (HasGzipHeader(contents)) {
    std::string inflated;
    // The size comes from the file: checked before anything is allocated.
    const bool fits = contents.size() >= 4 &&
                      GzipAnnouncedSize(contents) <= kMaxDecompressedSize;
    if (!fits || !GzipUncompress(contents, &inflated)) {
      LOG(ERROR) << "Failed to unzip compressed datapack: " << path.value();
      data_source_.reset();
      RecordLoadError(kUnzipFailed);
      return false;
    }
    // The mapping goes; the inflated copy takes its place.
    data_source_ = std::make_unique<StringDataSource>(std::move(inflated));
  }
  // ParseIndex fetches bytes() afresh, since contents dangles once the mapping is replaced. On
  // failure the source is dropped because counts and table pointers may already be set; FindEntry
  // takes a missing source as an unloaded pack.
  if (!ParseIndex()) {
    data_source_.reset();
    return false;
  }
  return true;
}

bool DataPack::ParseIndex() {
  const std::string_view data = bytes();
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  const uint64_t length = data.size();

  // Files under 5 bytes count as version 0, which shares the too-short code and logs nothing.
  const uint32_t version = length < 5 ? 0 : ReadLittleEndianU32(p);
  if (version == 0) {
    RecordLoadError(kHeaderTooShort);
    return false;
  }
  // An unknown version is held to the version 5 length first: 11 bytes claiming version 6 record
  // kHeaderTooShort, 12 record kUnsupportedVersion.
  const size_t header = version == 4 ? kHeaderSizeV4 : kHeaderSizeV5;
  if (length < header) {
    RecordLoadError(kHeaderTooShort);
    return false;
  }
  if (version != 4 && version != 5) {
    LOG(ERROR) << "Bad data pack version: got " << version << ", expected " << 4
               << " or " << 5;
    RecordLoadError(kUnsupportedVersion);
    return false;
  }

  uint8_t encoding = 0;
  if (version == 4) {
    resource_count_ = ReadLittleEndianU32(p + 4);
    encoding = p[8];
    alias_count_ = 0;
  } else {
    encoding = p[4];
    resource_count_ = ReadLittleEndianU16(p + 8);
    alias_count_ = ReadLittleEndianU16(p + 10);
  }
  if (encoding > UTF16) {
    LOG(ERROR) << "Bad data pack text encoding: got "
               << static_cast<int>(encoding) << ", expected between " << 0
               << " and " << 2;
    RecordLoadError(kBadTextEncoding);
    return false;
  }
  text_encoding_ = static_cast<TextEncodingType>(encoding);

  // In 64 bits: a version 4 count can make the tables larger than 4 GiB.
  const uint64_t tables = header +
                          kEntrySize * (uint64_t{resource_count_} + 1) +
                          kAliasSize * uint64_t{alias_count_};
  // Two resources and one alias in version 5 need 12 + 6 * 3 + 4 = 34 bytes. Passing this test
  // keeps the table reads below within the data.
  if (length < tables) {
    LOG(ERROR) << "Data pack file corruption: "
               << "too short for number of entries.";
    RecordLoadError(kEntriesTooShort);
    return false;
  }
  resource_table_ = p + header;
  alias_table_ = resource_table_ + kEntrySize * (resource_count_ + 1);

  // The sentinel too: it ends the last resource.
  for (size_t i = 0; i <= resource_count_; ++i) {
    // An offset equal to length is accepted, as the sentinel of a complete pack has exactly that
    // value. Ascending order is not tested here; GetResource refuses a pair that runs backwards.
    if (ReadLittleEndianU32(resource_table_ + i * kEntrySize + 2) > length) {
      LOG(ERROR) << "Data pack file corruption: "
                 << "Entry #" << i << " past end.";
      RecordLoadError(kEntryPastEnd);
      return false;
    }
  }
  for (size_t i = 0; i < alias_count_; ++i) {
    // Index resource_count_ is the sentinel, which has no entry after it to give an end, so it is
    // refused too.
    if (ReadLittleEndianU16(alias_table_ + i * kAliasSize + 2) >=
        resource_count_) {
      LOG(ERROR) << "Data pack file corruption: "
                 << "Alias #" << i << " past end.";
      RecordLoadError(kEntryPastEnd);
      return false;
    }
  }
  return true;
}

std::optional<size_t> DataPack::FindEntry(uint16_t resource_id) const {
  // Binary search of a table of |count| records of |size| bytes whose first
  // u16 is the key.
  auto search = [resource_id](const uint8_t* table, size_t count,
                              size_t size) -> std::optional<size_t> {
    // Searches the half-open range [low, high); a count of 0 returns without touching the table.
    // With ids 4 and 36000, a search for 36000 starts at mid = 1 and matches at once. mid stays
    // below count whatever the ids are.
    size_t low = 0, high = count;
    while (low < high) {
      const size_t mid = low + (high - low) / 2;
      const uint16_t id = ReadLittleEndianU16(table + mid * size);
      if (id == resource_id) return mid;
      if (id < resource_id) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    return std::nullopt;
  };
  // After a failed load the table pointers can still hold old addresses, so this test comes before
  // they are used.
  if (!data_source_) return std::nullopt;
  // The count leaves out the sentinel, so its id never matches. A real entry wins over an alias
  // with the same id.
  if (auto entry = search(resource_table_, resource_count_, kEntrySize)) {
    return entry;
  }
  if (auto alias = search(alias_table_, alias_count_, kAliasSize)) {
    return ReadLittleEndianU16(alias_table_ + *alias * kAliasSize + 2);
  }
  return std::nullopt;
}

bool DataPack::HasResource(uint16_t resource_id) const {
  return FindEntry(resource_id).has_value();
}

bool DataPack::GetResource(uint16_t resource_id, std::string_view* data) const {
  const std::optional<size_t> entry = FindEntry(resource_id);
  if (!entry) return false;
  const std::string_view pack = bytes();
  const uint8_t* next = resource_table_ + (*entry + 1) * kEntrySize;
  const uint8_t* end =
      reinterpret_cast<const uint8_t*>(pack.data()) + pack.size();
  const uint32_t offset =
      ReadLittleEndianU32(resource_table_ + *entry * kEntrySize + 2);
  if (next + kEntrySize > end || ReadLittleEndianU32(next + 2) > pack.size()) {
    LOG(ERROR) << "Entry #" << *entry << " in data pack points off end "
               << "of file. This should have been caught when loading. Was the "
               << "file modified?";
    return false;
  }
  const uint32_t next_offset = ReadLittleEndianU32(next + 2);
  // Offsets out of order do not form a range.
  if (next_offset < offset) return false;

  // Reached only once the range is accepted, so failed lookups print nothing. An alias prints its
  // own id, not that of the entry it leads to.
  if (base::CommandLine::ForCurrentProcessOrEmpty().HasSwitch(
          kPrintResourceIdsSwitch)) {
    PrintedResourceIds::Get()->PrintOnce(resource_id);
  }
  *data = pack.substr(offset, next_offset - offset);
  return true;
}

base::scoped_refptr<base::RefCountedStaticMemory> DataPack::GetStaticMemory(
    uint16_t resource_id) const {
  std::string_view data;
  if (!GetResource(resource_id, &data)) return nullptr;
  // The pointer handed over leads into the pack's own bytes, so what it points to goes away with
  // data_source_.
  return base::MakeRefCounted<base::RefCountedStaticMemory>(data.data(),
                                                            data.size());
}

ResourceHandle::TextEncodingType DataPack::text_encoding() const {
  return text_encoding_;
}

int DataPack::scale_factor() const { return scale_factor_; }

// static
void DataPack::ResetPrintedResourceIdsForTesting() {
  PrintedResourceIds::Get()->Reset();
}

}  // namespace ondrel::ui
