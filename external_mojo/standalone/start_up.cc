/*
 * Prepares process-wide state and reads the start-up switches. InitializeProcess comes first in a
 * program, because it fills the process command line that the other two functions look at. It also
 * parses that line before logging and the feature list, which depend on it.
 */
#include "external_mojo/standalone/start_up.h"

#include <clocale>
#include <csignal>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/feature_list.h"
#include "base/logging.h"

namespace ondrel {

void InitializeProcess(int argc, char** argv) {
  setlocale(LC_ALL, "");
  // Must follow LC_ALL, which also sets the numeric category: a German locale would otherwise
  // format 1.5 as "1,5".
  setlocale(LC_NUMERIC, "C");
  base::CommandLine::Init(argc, argv);
  logging::LoggingSettings settings;
  settings.logging_dest =
      logging::LOG_TO_SYSTEM_DEBUG_LOG | logging::LOG_TO_STDERR;
  logging::InitLogging(settings);
  logging::SetLogItems(/*enable_process_id=*/true, /*enable_thread_id=*/true,
                    /*enable_timestamp=*/false, /*enable_tickcount=*/false);
  const base::CommandLine* command_line =
      base::CommandLine::ForCurrentProcess();
  if (!command_line->HasSwitch("defer-feature-list")) {
    auto feature_list = std::make_unique<base::FeatureList>();
    feature_list->InitializeFromCommandLine(
        command_line->GetSwitchValueASCII("enable-features"),
        command_line->GetSwitchValueASCII("disable-features"));
    base::FeatureList::SetInstance(std::move(feature_list));
  }
  // By default, writing to a pipe whose reader is gone kills the process; ignored, the write fails
  // with EPIPE.
  CHECK(signal(SIGPIPE, SIG_IGN) != SIG_ERR);
}

std::optional<std::string> FindUnknownSwitch(
    std::initializer_list<std::string_view> own_switches) {
  // Logging verbosity and the feature list.
  std::vector<std::string_view> known = {"v", "vmodule", "enable-features",
                                         "disable-features",
                                         "defer-feature-list"};
  // The broker switches are not in |known|, so a program that accepts them has to list them
  // itself.
  known.insert(known.end(), own_switches.begin(), own_switches.end());
  return base::CommandLine::ForCurrentProcess()->FindUnexpected(
      known, /*allow_args=*/true);
}

std::string GetBrokerPath() {
  const base::CommandLine* command_line =
      base::CommandLine::ForCurrentProcess();
  if (command_line->HasSwitch("quillo-mojo-broker-path"))
    return command_line->GetSwitchValueASCII("quillo-mojo-broker-path");
  return kDefaultBrokerPath;
}

}  // namespace ondrel
