/*
 * Defaults constructors and destructors here; copies stay implicit, and a move falls back to
 * copying.
 */
#include "net/url_request/request_partition_info.h"

namespace net {

NetworkPartitionKey::NetworkPartitionKey() = default;
NetworkPartitionKey::~NetworkPartitionKey() = default;

RequestPartitionInfo::RequestPartitionInfo() = default;
RequestPartitionInfo::~RequestPartitionInfo() = default;

}  // namespace net
