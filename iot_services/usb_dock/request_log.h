// Texts that come from the tablet (request ids and the like) as they may
// appear in log lines: control and non-ASCII bytes escaped, so that a
// request can never forge or break a log line.

#ifndef IOT_SERVICES_USB_DOCK_REQUEST_LOG_H_
#define IOT_SERVICES_USB_DOCK_REQUEST_LOG_H_

#include <string>
#include <string_view>

namespace ondrel {

std::string EscapeForLog(std::string_view text);

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_REQUEST_LOG_H_
