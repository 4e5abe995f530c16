// The names of the histograms that the daemon's own code records straight
// into the histogram store (base::UmaHistogram*, the UMA_* macros) rather
// than through a metrics logger: every name of the log service ("KPX.",
// "Stability.", "Variations."), those of the network stack, the preference
// store, the resource pack and the atomic file writer ("ImportantFile."),
// and the app and media helper's ("Startup.", "Media.").
//
// Other processes may not add samples under them (PeerHistograms): a peer
// that made one of these names first, as another type, would have the
// daemon's own samples dropped for the life of the process, and a peer's
// samples in one of the daemon's histograms would mark it as fed by other
// processes, holding its delta back with theirs when a log is short of
// room. A histogram the daemon's code records directly under a new name
// belongs in this list (own_histogram_names_unittest reads the sources for
// them): the list covers names the daemon has not recorded yet, and
// PeerHistograms also refuses any histogram the daemon's code has made.

#ifndef METRICS_OWN_HISTOGRAM_NAMES_H_
#define METRICS_OWN_HISTOGRAM_NAMES_H_

#include <string_view>

namespace ondrel {

bool IsOwnHistogramName(std::string_view name);

}  // namespace ondrel

#endif  // METRICS_OWN_HISTOGRAM_NAMES_H_
