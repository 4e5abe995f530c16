// DataPack: a resource pack file, plain or gzip-compressed, read with its
// index checked: every offset and count is bounded by the file before it is
// used, so a damaged pack is refused at load, never read past its end.
//
// File (little-endian), version 4: u32 version, u32 count N, u8 text
// encoding; version 5: u32 version, u8 text encoding, 3 bytes padding, u16
// count N, u16 alias count A. Then N + 1 entries of (u16 id, u32 offset)
// sorted by id (the last a sentinel marking the end of the last resource),
// then A aliases of (u16 id, u16 entry index) sorted by id.
//
// Load results are recorded in the enumeration histogram "DataPack.Load"
// (success records nothing).

#ifndef UI_RESOURCE_DATA_PACK_H_
#define UI_RESOURCE_DATA_PACK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/files/file_path.h"
#include "ui/resource/resource_handle.h"

namespace ondrel::ui {

class DataPack : public ResourceHandle {
 public:
  // Codes of "DataPack.Load".
  enum LoadError {
    kUnsupportedVersion = 2,
    kEntriesTooShort = 3,
    kEntryPastEnd = 4,
    kHeaderTooShort = 5,
    kBadTextEncoding = 6,
    kUnzipFailed = 8,
    kOpenFailed = 9,
    kMapFailed = 10,
    kLoadErrorsCount = 11,
  };

  // Decompressed packs larger than this are refused: a compressed file
  // cannot make the reader allocate without bound.
  static constexpr size_t kMaxDecompressedSize = 256 << 20;

  explicit DataPack(int scale_factor);
  DataPack(const DataPack&) = delete;
  DataPack& operator=(const DataPack&) = delete;
  ~DataPack() override;

  bool Load(const base::FilePath& path);

  // ResourceHandle:
  bool HasResource(uint16_t resource_id) const override;
  bool GetResource(uint16_t resource_id, std::string_view* data) const override;
  base::scoped_refptr<base::RefCountedStaticMemory> GetStaticMemory(
      uint16_t resource_id) const override;
  TextEncodingType text_encoding() const override;
  int scale_factor() const override;

  // Forgets which resources "print-resource-ids" has printed.
  static void ResetPrintedResourceIdsForTesting();

 private:
  class DataSource;
  class MappedFileDataSource;
  class StringDataSource;

  bool ParseIndex();
  // The entry index of |resource_id|, through the aliases if need be.
  std::optional<size_t> FindEntry(uint16_t resource_id) const;
  std::string_view bytes() const;

  std::unique_ptr<DataSource> data_source_;
  const uint8_t* resource_table_ = nullptr;
  size_t resource_count_ = 0;
  const uint8_t* alias_table_ = nullptr;
  size_t alias_count_ = 0;
  TextEncodingType text_encoding_ = BINARY;
  const int scale_factor_;
};

}  // namespace ondrel::ui

#endif  // UI_RESOURCE_DATA_PACK_H_
