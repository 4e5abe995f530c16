/*
 * Creates the process command line and then configures logging, with the command line's existence
 * as the one guard for both steps, so a repeated call changes neither.
 */
#include "shlib/sys_info/init_shared_library_process.h"

#include "base/command_line.h"
#include "base/logging.h"

namespace ondrel {

void InitSharedLibraryProcess(const std::vector<std::string>& argv) {
  if (base::CommandLine::InitializedForCurrentProcess()) return;
  // InitFromArgv below needs the process-wide object that this call creates.
  base::CommandLine::Init(0, nullptr);
  base::CommandLine::ForCurrentProcess()->InitFromArgv(argv);

  logging::LoggingSettings settings;
  settings.logging_dest =
      logging::LOG_TO_SYSTEM_DEBUG_LOG | logging::LOG_TO_STDERR;
  logging::InitLogging(settings);
  logging::SetLogItems(/*enable_process_id=*/true, /*enable_thread_id=*/true,
                       /*enable_timestamp=*/false, /*enable_tickcount=*/false);
}

}  // namespace ondrel
