// The binder service tool: lists, checks and calls services of the
// device's service manager.

#ifndef TOOLS_MAINTENANCE_SERVICE_TOOL_H_
#define TOOLS_MAINTENANCE_SERVICE_TOOL_H_

namespace ondrel::maintenance {

// Exit statuses.
inline constexpr int kServiceOk = 0;
inline constexpr int kServiceBadCommand = 10;
inline constexpr int kServiceNoManager = 20;

// The whole program; returns the exit status.
int RunServiceTool(int argc, char** argv);

}  // namespace ondrel::maintenance

#endif  // TOOLS_MAINTENANCE_SERVICE_TOOL_H_
