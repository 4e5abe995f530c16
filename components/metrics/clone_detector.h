// Decides whether the client identities must be reset because this
// installation was cloned from another. The dock computes no machine id;
// only a reset asked for in the preference file applies.

#ifndef COMPONENTS_METRICS_CLONE_DETECTOR_H_
#define COMPONENTS_METRICS_CLONE_DETECTOR_H_

class PrefService;

namespace ondrel {

inline constexpr char kMetricsResetIdsPref[] =
    "user_experience_metrics.reset_metrics_ids";

class CloneDetector {
 public:
  explicit CloneDetector(bool reset_ids_on_clone);
  CloneDetector(const CloneDetector&) = delete;
  CloneDetector& operator=(const CloneDetector&) = delete;
  ~CloneDetector();

  // True once a stored "user_experience_metrics.reset_metrics_ids" said so
  // (the preference is consumed); then it stays true.
  bool ShouldResetClientIds(PrefService* local_state);
  // A clone found during this run; never, without a machine id.
  bool ClonedInstallDetectedInCurrentSession() const { return false; }

 private:
  const bool reset_ids_on_clone_;
  bool should_reset_ = false;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_CLONE_DETECTOR_H_
