// cgroup-statsd: reports the CPU load, memory usage, OOM events and CPU
// throttling of the device's cgroups, and serves their statistics on a
// local socket.

#include <err.h>

#include <cstdio>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "tools/cgroup/cgroup_metrics_reporter.h"
#include "tools/cgroup/statsd_options.h"

int main(int argc, char** argv) {
  // Must come before the options are parsed and before the reporter is made, whose constructor
  // looks for the verbose switches.
  base::CommandLine::Init(argc, argv);
  logging::LoggingSettings settings;
  settings.logging_dest =
      logging::LOG_TO_SYSTEM_DEBUG_LOG | logging::LOG_TO_STDERR;
  logging::InitLogging(settings);

  base::AtExitManager at_exit;
  // The reporter's constructor takes the current thread's default task runner, so the executor has
  // to exist by then.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  base::FileDescriptorWatcher fd_watcher(executor.task_runner());
  base::RunLoop run_loop;

  const ondrel::cgroupstats::StatsdOptions options =
      ondrel::cgroupstats::ParseStatsdOptions(
          *base::CommandLine::ForCurrentProcess());
  if (options.help) {
    fputs(ondrel::cgroupstats::StatsdUsage(argv[0]).c_str(), stdout);
    return 0;
  }
  LOG(INFO) << "Starting cgroups-statsd.";
  auto reporter =
      std::make_unique<ondrel::cgroupstats::CgroupMetricsReporter>();
  // Init() runs the first measurements itself; what it posts waits for the run loop. On failure
  // errx() exits with status 1.
  if (!reporter->Init(options.cpu_enabled, options.memory_enabled))
    errx(1, "Error occurred in cgroup metrics initialization.");
  run_loop.Run();
  // Destroyed while the executor and the descriptor watcher, which its tasks and socket watch use,
  // still exist.
  reporter.reset();
  return 0;
}
