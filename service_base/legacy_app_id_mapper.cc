#include "service_base/legacy_app_id_mapper.h"

#include "base/logging.h"

namespace ondrel {
namespace {

// No legacy app runs on the dock: the table is empty, so every such id is
// unknown.
constexpr std::span<const LegacyAppIdMapperImpl::Row> kLegacyAppIds;

}  // namespace

LegacyAppIdMapperImpl::LegacyAppIdMapperImpl(std::span<const Row> rows)
    : rows_(rows) {}

// static
const LegacyAppIdMapperImpl& LegacyAppIdMapperImpl::Get() {
  static const LegacyAppIdMapperImpl mapper(kLegacyAppIds);
  return mapper;
}

uint32_t LegacyAppIdMapperImpl::Map(const std::string& app_id) const {
  for (const Row& row : rows_) {
    if (app_id == row.text) return row.id;
  }
  LOG(ERROR) << "Unknown app_id " << app_id;
  return kUnknownAppId;
}

}  // namespace ondrel
