/*
 * Builds source identities and renders them as a nested dictionary through which an event can
 * point at another source; type and id are cast because base::Value stores integers as int.
 */
#include "net/log/net_log_source.h"

namespace net {

NetLogSource::NetLogSource()
    : NetLogSource(NetLogSourceType::NONE, kInvalidId) {}

NetLogSource::NetLogSource(NetLogSourceType type, uint32_t id,
                           base::TimeTicks start_time)
    : type(type), id(id), start_time(start_time) {}

base::Value::Dict NetLogSource::ToEventParameters() const {
  base::Value::Dict dependency;
  dependency.Set("type", static_cast<int>(type));
  dependency.Set("id", static_cast<int>(id));
  base::Value::Dict params;
  params.Set("source_dependency", std::move(dependency));
  return params;
}

}  // namespace net
