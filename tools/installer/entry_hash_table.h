// Name lookup for a zip archive's entries: open addressing with linear
// probing, kept at most 5/8 full.

#ifndef TOOLS_INSTALLER_ENTRY_HASH_TABLE_H_
#define TOOLS_INSTALLER_ENTRY_HASH_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace installer {

struct ZipEntry;

uint32_t HashEntryName(std::string_view name);

class EntryHashTable {
 public:
  EntryHashTable() = default;
  EntryHashTable(const EntryHashTable&) = delete;
  EntryHashTable& operator=(const EntryHashTable&) = delete;

  // Sizes the table for `entries` names; false when it cannot be allocated.
  bool Init(size_t entries);
  void Clear();

  // Adds the entry unless an equal name is present; returns false (and
  // keeps the earlier entry) for a duplicate.
  bool Insert(const ZipEntry* entry);
  const ZipEntry* Find(std::string_view name) const;

  size_t capacity() const { return capacity_; }

 private:
  struct Slot {
    uint32_t hash = 0;
    const ZipEntry* entry = nullptr;
  };
  void Grow();

  std::unique_ptr<Slot[]> slots_;
  size_t capacity_ = 0;
  size_t live_ = 0;
};

}  // namespace installer

#endif  // TOOLS_INSTALLER_ENTRY_HASH_TABLE_H_
