// cgroup_usage: prints the CPU load and memory usage of every cgroup at a
// fixed interval.

#include <cstdio>

#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/threading/platform_thread.h"
#include "tools/cgroup/cgroup_usage.h"
#include "tools/cgroup/usage_options.h"

// Help is looked at before an unknown argument: its text goes to stdout with status 0, while an
// unknown argument gives status 2 and puts the text on stderr. Otherwise the exit status is
// whatever RunCgroupUsage returns.
int main(int argc, char** argv) {
  base::CommandLine::Init(argc, argv);
  const ondrel::cgroupstats::UsageOptions options =
      ondrel::cgroupstats::ParseUsageOptions(
          *base::CommandLine::ForCurrentProcess());
  if (options.help) {
    fputs(ondrel::cgroupstats::UsageText(argv[0]).c_str(), stdout);
    return 0;
  }
  if (!options.unexpected.empty()) {
    fprintf(stderr, "cgroup_usage: unknown argument %s\n",
            options.unexpected.c_str());
    fputs(ondrel::cgroupstats::UsageText(argv[0]).c_str(), stderr);
    return 2;
  }
  FILE* out = stdout;
  if (!options.log_file.empty()) {
    // Mode w empties an existing log, and e closes the descriptor on exec.
    if (FILE* file = fopen(options.log_file.c_str(), "we")) out = file;
  }
  int status = ondrel::cgroupstats::RunCgroupUsage(
      options, out, base::BindRepeating([](base::TimeDelta pause) {
        base::PlatformThread::Sleep(pause);
      }));
  // RunCgroupUsage leaves |out| open, so it is closed here.
  fclose(out);
  return status;
}
