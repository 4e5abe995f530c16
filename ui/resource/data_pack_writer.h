// Writing resource packs (the format DataPack reads): the build writes the
// dock's earcon pack with it, and tests build their packs with it.

#ifndef UI_RESOURCE_DATA_PACK_WRITER_H_
#define UI_RESOURCE_DATA_PACK_WRITER_H_

#include <cstdint>
#include <map>
#include <string>

#include "ui/resource/resource_handle.h"

namespace ondrel::ui {

struct DataPackContents {
  std::map<uint16_t, std::string> resources;
  // Alias id -> the id of the resource whose bytes it shares.
  std::map<uint16_t, uint16_t> aliases;
  ResourceHandle::TextEncodingType encoding = ResourceHandle::BINARY;
};

// The pack's bytes in format version 5 (or 4, which has no aliases: they
// must be empty). Empty when an alias names no resource, or when there are
// more resources or aliases than the format counts.
std::string BuildDataPack(const DataPackContents& contents, int version = 5);

}  // namespace ondrel::ui

#endif  // UI_RESOURCE_DATA_PACK_WRITER_H_
