#include "metrics/own_histogram_names.h"

#include <algorithm>
#include <iterator>

namespace ondrel {
namespace {

// Namespaces that only the daemon's own code records under.
constexpr std::string_view kOwnPrefixes[] = {
    "KPX.",         // the log service
    "Stability.",   // its stability counts
    "Variations.",  // its safe-mode streaks
    // The preference store, per file.
    "Settings.JsonDataReadSizeKilobytes.",
    // The atomic file writer (base/files), per writer.
    "ImportantFile.",
    // The app and media helper's times (QuilloMetricsHelper), per app.
    "Startup.",
    "Media.",
};

// Names in namespaces that other processes share.
constexpr std::string_view kOwnNames[] = {
    "DataPack.Load",
    "Net.CertVerifier.PathBuilderIterationCount",
    "Net.SiteDomainIsSafe",
    "Net.TcpConnectAttempt.Latency.Error",
    "Net.TcpConnectAttempt.Latency.Success",
    "Net.TcpRtt.AtDisconnect",
    "Net.Url.HostSafetyStatus",
};

}  // namespace

bool IsOwnHistogramName(std::string_view name) {
  return std::any_of(std::begin(kOwnPrefixes), std::end(kOwnPrefixes),
                     [&](std::string_view prefix) {
                       return name.starts_with(prefix);
                     }) ||
         std::find(std::begin(kOwnNames), std::end(kOwnNames), name) !=
             std::end(kOwnNames);
}

}  // namespace ondrel
