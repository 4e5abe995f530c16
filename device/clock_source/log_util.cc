#include "device/clock_source/log_util.h"

namespace ondrel {
namespace {

constexpr bool kPiiLoggingEnabled = false;

}  // namespace

bool IsPiiLoggingEnabled() { return kPiiLoggingEnabled; }

}  // namespace ondrel
