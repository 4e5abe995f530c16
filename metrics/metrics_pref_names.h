// Preferences of the dock's metrics objects, in the dock's preference file.

#ifndef METRICS_METRICS_PREF_NAMES_H_
#define METRICS_METRICS_PREF_NAMES_H_

namespace ondrel {

// The user's consent to usage reporting (set by the tablet).
inline constexpr char kMetricsOptInPref[] = "opt-in.stats";
// The identifier the cloud knows the dock by (set at authentication).
inline constexpr char kCloudDeviceIdPref[] = "cloud-device-id";
// The client id of earlier software, and whether a device that had one
// was given a new id.
inline constexpr char kLegacyClientIdPref[] =
    "user_experience_metrics.client_id";
inline constexpr char kIsNewClientIdPref[] =
    "user_experience_metrics.is_new_client_id";

// The device's stability counters, reported and reset by each log.
inline constexpr char kRendererCrashCountPref[] =
    "user_experience_metrics.stability.renderer_crash_count";
inline constexpr char kRendererFailedLaunchCountPref[] =
    "user_experience_metrics.stability.renderer_failed_launch_count";
inline constexpr char kRendererHangCountPref[] =
    "user_experience_metrics.stability.renderer_hang_count";
inline constexpr char kChildProcessCrashCountPref[] =
    "user_experience_metrics.stability.child_process_crash_count";

}  // namespace ondrel

#endif  // METRICS_METRICS_PREF_NAMES_H_
