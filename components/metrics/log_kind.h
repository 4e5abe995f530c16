// What a usage log reports on, which decides the queue it waits in.

#ifndef COMPONENTS_METRICS_LOG_KIND_H_
#define COMPONENTS_METRICS_LOG_KIND_H_

namespace ondrel {

enum class LogKind {
  // The previous run, built at start-up after an unclean end; sent first.
  kPreviousSession = 0,
  // This run, closed at each rotation.
  kOngoing = 1,
  // Filled by a provider on its own schedule.
  kIndependent = 2,
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_LOG_KIND_H_
