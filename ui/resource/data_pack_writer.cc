/*
 * Serializes a DataPackContents into one string: header, entry table with sentinel, alias table,
 * then the data. Offsets are computed ahead of the bytes they point to, so the loops over
 * resources must follow the same id order, which the map provides and which also gives the sorted
 * tables DataPack's binary search needs. Input refused by the opening checks yields an empty
 * string before anything is written.
 */
#include "ui/resource/data_pack_writer.h"

#include <limits>

#include "base/numerics/byte_conversions.h"

namespace ondrel::ui {

using base::AppendLittleEndianU16;
using base::AppendLittleEndianU32;

std::string BuildDataPack(const DataPackContents& contents, int version) {
  const size_t count = contents.resources.size();
  const size_t aliases = contents.aliases.size();
  constexpr size_t kMax16 = std::numeric_limits<uint16_t>::max();
  if ((version != 4 && version != 5) || (version == 4 && aliases != 0) ||
      count > kMax16 || aliases > kMax16) {
    return std::string();
  }
  // Entry indices by id, for the aliases.
  std::map<uint16_t, uint16_t> index;
  for (const auto& [id, data] : contents.resources) {
    index.emplace(id, static_cast<uint16_t>(index.size()));
  }
  for (const auto& [alias, target] : contents.aliases) {
    // An alias with a resource's own id is refused, since a lookup would find the resource first.
    if (!index.count(target) || contents.resources.count(alias)) {
      return std::string();
    }
  }

  std::string pack;
  AppendLittleEndianU32(&pack, static_cast<uint32_t>(version));
  if (version == 4) {
    AppendLittleEndianU32(&pack, static_cast<uint32_t>(count));
    pack.push_back(static_cast<char>(contents.encoding));
  } else {
    pack.push_back(static_cast<char>(contents.encoding));
    pack.append(3, '\0');
    AppendLittleEndianU16(&pack, static_cast<uint16_t>(count));
    AppendLittleEndianU16(&pack, static_cast<uint16_t>(aliases));
  }
  // Offsets count from the start of the file: 12 + 18 + 4 = 34 for two resources and one alias in
  // version 5.
  size_t offset = pack.size() + 6 * (count + 1) + 4 * aliases;
  for (const auto& [id, data] : contents.resources) {
    AppendLittleEndianU16(&pack, id);
    AppendLittleEndianU32(&pack, static_cast<uint32_t>(offset));
    offset += data.size();
  }
  // The sentinel (id 0): where the last resource ends.
  AppendLittleEndianU16(&pack, 0);
  AppendLittleEndianU32(&pack, static_cast<uint32_t>(offset));
  for (const auto& [alias, target] : contents.aliases) {
    AppendLittleEndianU16(&pack, alias);
    AppendLittleEndianU16(&pack, index[target]);
  }
  for (const auto& [id, data] : contents.resources) pack += data;
  return pack;
}

}  // namespace ondrel::ui
