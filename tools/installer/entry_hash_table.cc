/*
 * Maps entry names to ZipEntry pointers in an open-addressing table with linear probing. Init has
 * to succeed before Insert, while Find also works on a cleared table. The capacity is a power of
 * two, so a mask replaces the modulo, and growth keeps at most 5/8 of the slots filled, which
 * leaves the free slot that ends a probe. Names are read through the pointers, so the entries must
 * outlive their use here.
 */
#include "tools/installer/entry_hash_table.h"

#include <cstdlib>
#include <new>

#include "tools/installer/installer_log.h"
#include "tools/installer/zip_archive.h"

namespace installer {

uint32_t HashEntryName(std::string_view name) {
  uint32_t hash = 2;
  for (char c : name) hash = hash * 31 + static_cast<unsigned char>(c);
  return hash;
}

bool EntryHashTable::Init(size_t entries) {
  // Makes room for the expected entries at a load of 5/8: 10 entries want 17 slots and get 32.
  size_t wanted = entries * 8 / 5 + 1;
  size_t capacity = 1;
  while (capacity < wanted) capacity <<= 1;
  slots_.reset(new (std::nothrow) Slot[capacity]);
  if (!slots_) return false;
  capacity_ = capacity;
  live_ = 0;
  return true;
}

void EntryHashTable::Clear() {
  slots_.reset();
  capacity_ = 0;
  live_ = 0;
}

bool EntryHashTable::Insert(const ZipEntry* entry) {
  std::string_view name = entry->Name();
  uint32_t hash = HashEntryName(name);
  size_t mask = capacity_ - 1;
  size_t i = hash & mask;
  for (; slots_[i].entry; i = (i + 1) & mask) {
    if (slots_[i].hash == hash && slots_[i].entry->Name() == name) return false;
  }
  slots_[i] = {hash, entry};
  ++live_;
  // With 32 slots the 21st entry triggers this, as 168 exceeds 160.
  if (live_ * 8 > capacity_ * 5) Grow();
  return true;
}

void EntryHashTable::Grow() {
  size_t capacity = capacity_ * 2;
  std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[capacity]);
  if (!slots) {
    ZipPrint("minzip: Hopvin hash resize failure\n");
    std::abort();
  }
  for (size_t i = 0; i < capacity_; ++i) {
    if (!slots_[i].entry) continue;
    // The wider mask can change a slot's position, so each is placed anew from its stored hash,
    // without reading names.
    size_t j = slots_[i].hash & (capacity - 1);
    while (slots[j].entry) j = (j + 1) & (capacity - 1);
    slots[j] = slots_[i];
  }
  slots_ = std::move(slots);
  capacity_ = capacity;
}

const ZipEntry* EntryHashTable::Find(std::string_view name) const {
  // With no slots the mask would wrap around and the probe would read through a null array.
  if (capacity_ == 0) return nullptr;
  uint32_t hash = HashEntryName(name);
  size_t mask = capacity_ - 1;
  for (size_t i = hash & mask; slots_[i].entry; i = (i + 1) & mask) {
    if (slots_[i].hash == hash && slots_[i].entry->Name() == name)
      return slots_[i].entry;
  }
  return nullptr;
}

}  // namespace installer
