/*
 * Turns common kinds of event into parameter builders and passes them to the log under the
 * object's own source. The lambdas run inside the Put call, before it returns, or not at all when
 * nobody observes. They can therefore capture views, pointers and references to the caller's
 * arguments without copying them.
 */
#include "net/log/net_log_with_source.h"

#include <string>

#include "base/base64.h"

namespace net {

NetLogWithSource::NetLogWithSource() : net_log_(NetLog::Get()) {}

NetLogWithSource NetLogWithSource::Make(NetLog* net_log,
                                        NetLogSourceType type) {
  // A null log uses up no identifier.
  if (!net_log) return NetLogWithSource();
  return NetLogWithSource(NetLogSource(type, net_log->NextSourceId()), net_log);
}

void NetLogWithSource::PutEndWithError(NetLogEventType type,
                                       int net_error) const {
  // Zero and positive results count as success and are not recorded.
  if (net_error >= 0) {
    PutEnd(type);
    return;
  }
  PutEnd(type, [net_error](NetLogCaptureMode) {
    base::Value::Dict params;
    params.Set("net_error", net_error);
    return params;
  });
}

void NetLogWithSource::PutIntEvent(NetLogEventType type, std::string_view name,
                                   int value) const {
  // |name| is captured as a view, so its characters must stay valid until this call returns.
  PutEvent(type, [name, value](NetLogCaptureMode) {
    base::Value::Dict params;
    params.Set(name, value);
    return params;
  });
}

void NetLogWithSource::PutBeginWithSource(NetLogEventType type,
                                          const NetLogSource& source) const {
  if (!source.IsValid()) {
    PutBegin(type);
    return;
  }
  PutBegin(type,
           [&source](NetLogCaptureMode) { return source.ToEventParameters(); });
}

void NetLogWithSource::PutByteCountEvent(NetLogEventType type, int byte_count,
                                         const char* bytes) const {
  PutEvent(type, [byte_count, bytes](NetLogCaptureMode mode) {
    base::Value::Dict params;
    params.Set("byte_count", byte_count);
    // The sign test comes first because a negative count would become a huge length in the
    // string_view. A null |bytes| leaves just the count.
    if (byte_count > 0 && bytes && mode == NetLogCaptureMode::kEverything) {
      params.Set("bytes",
                 base::Base64Encode(std::string_view(bytes, byte_count)));
    }
    return params;
  });
}

void NetLogWithSource::PutSocketErrorEvent(NetLogEventType type, int net_error,
                                           int os_error) const {
  PutEvent(type, [net_error, os_error](NetLogCaptureMode) {
    base::Value::Dict params;
    params.Set("net_error", net_error);
    params.Set("os_error", os_error);
    return params;
  });
}

}  // namespace net
