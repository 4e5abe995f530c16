/*
 * Installs one process-wide protobuf log handler that passes each record on to the process log
 * with its file, line and a matching severity.
 */
#include "iot_services/usb_dock/link/protobuf_log_bridge.h"

#include <mutex>
#include <string>

#include "base/logging.h"
#include "google/protobuf/stubs/logging.h"

namespace ondrel {
namespace {

void ForwardRecord(google::protobuf::LogLevel level, const char* filename,
                   int line, const std::string& message) {
  logging::LogSeverity severity = logging::LOGGING_INFO;
  switch (level) {
    case google::protobuf::LOGLEVEL_INFO:
      severity = logging::LOGGING_INFO;
      break;
    case google::protobuf::LOGLEVEL_WARNING:
      severity = logging::LOGGING_WARNING;
      break;
    // LOGLEVEL_ERROR and LOGLEVEL_FATAL both come out as errors.
    default:
      // Protobuf ends the process itself after a fatal record.
      severity = logging::LOGGING_ERROR;
      break;
  }
  logging::LogMessage(filename, line, severity).stream() << message;
}

}  // namespace

void RouteProtobufLogsToLogging() {
  static std::once_flag once;
  // A caller that arrives during the first call waits, so the handler is in place whenever this
  // returns.
  std::call_once(once, [] { google::protobuf::SetLogHandler(&ForwardRecord); });
}

}  // namespace ondrel
