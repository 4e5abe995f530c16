/*
 * Builds DockResponse messages of two kinds that differ in where id and sequence number come from:
 * a reply copies them from its request, a message the dock starts takes them from an
 * AsyncResponseIdSource that the caller keeps between messages. Both paths meet in NewResponse,
 * which stamps the current time through TimeToTimestamp.
 */
#include "iot_services/usb_dock/link/dock_response_builder.h"

#include <limits>

#include "base/logging.h"
#include "base/uuid.h"

namespace ondrel {
namespace {

dock_proto::DockResponse NewResponse(const std::string& id,
                                     uint64_t sequence_number,
                                     dock_proto::ResponseType type) {
  // Ends the process before anything is built, so no caller ever receives a response of unknown
  // type.
  CHECK_NE(type, dock_proto::RESPONSE_TYPE_UNKNOWN);
  dock_proto::DockResponse response;
  response.set_id(id);
  response.set_sequence_number(sequence_number);
  response.set_type(type);
  TimeToTimestamp(base::Time::Now(), response.mutable_time_prepared());
  return response;
}

}  // namespace

dock_proto::DockResponse CreateDockResponse(
    const dock_proto::DockRequest& request, dock_proto::ResponseType type) {
  return NewResponse(request.request_id(), request.sequence_number(), type);
}

dock_proto::DockResponse CreateDockResponseWithStatus(
    const dock_proto::DockRequest& request, dock_proto::ResponseType type,
    const std::string& status_message) {
  dock_proto::DockResponse response = CreateDockResponse(request, type);
  response.set_status_message(status_message);
  return response;
}

AsyncResponseIdSource CreateAsyncResponseIdSource() {
  AsyncResponseIdSource source;
  source.id = base::Uuid::GenerateRandomV4().AsLowercaseString();
  source.next_sequence_number = 1;
  return source;
}

dock_proto::DockResponse CreateAsyncDockResponse(
    AsyncResponseIdSource& source, dock_proto::ResponseType type) {
  // The post-increment uses the current number and leaves the next in |source|: a new source gives
  // 1, then 2.
  return NewResponse(source.id, source.next_sequence_number++, type);
}

void TimeToTimestamp(base::Time time, google::protobuf::Timestamp* timestamp) {
  const int64_t micros = (time - base::Time::UnixEpoch()).InMicroseconds();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t nanos;
  // Checked before multiplying, because signed overflow is undefined: above 9223372036854775
  // microseconds the product no longer fits in int64_t, so the count stays at the limit.
  if (micros > kMax / 1000)
    nanos = kMax;
  else if (micros < kMin / 1000)
    nanos = kMin;
  else
    nanos = micros * 1000;
  timestamp->set_seconds(nanos / 1000000000);
  timestamp->set_nanos(static_cast<int32_t>(nanos % 1000000000));
}

}  // namespace ondrel
