// The process set-up that the system-information and reboot libraries do
// when the host first enters them.

#ifndef SHLIB_SYS_INFO_INIT_SHARED_LIBRARY_PROCESS_H_
#define SHLIB_SYS_INFO_INIT_SHARED_LIBRARY_PROCESS_H_

#include <string>
#include <vector>

namespace ondrel {

// Unless the process command line exists already: builds it from |argv|
// (program name first) and sends logging to the system debug log and
// standard error, each line with process and thread id. Not synchronised:
// call it from the host's main thread.
void InitSharedLibraryProcess(const std::vector<std::string>& argv);

}  // namespace ondrel

#endif  // SHLIB_SYS_INFO_INIT_SHARED_LIBRARY_PROCESS_H_
