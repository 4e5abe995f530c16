// Feeds arbitrary texts to the logger's event path, where JSON event texts
// are read and turned into device events.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/logging.h"
#include "base/message_loop/message_pump.h"
#include "base/task/single_thread_task_executor.h"
#include "iot_services/metrics/metrics_logger.h"

namespace ondrel {
namespace {

// The real logger without receivers: everything up to the send runs.
class ReceiverlessLogger : public MetricsLogger {
 public:
  ReceiverlessLogger() = default;
};

}  // namespace
}  // namespace ondrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static base::SingleThreadTaskExecutor* executor = [] {
    logging::SetMinLogLevel(logging::LOGGING_FATAL);
    return new base::SingleThreadTaskExecutor(base::MessagePumpType::DEFAULT);
  }();
  (void)executor;
  ondrel::ReceiverlessLogger logger;
  logger.RecordEvent(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
