// The last recorded system profile, kept in preferences so that the next
// start can describe the run that ended, and the build of the last start.

#ifndef COMPONENTS_METRICS_SAVED_PROFILE_STORE_H_
#define COMPONENTS_METRICS_SAVED_PROFILE_STORE_H_

#include <cstdint>
#include <string>

class PrefRegistry;
class PrefService;

namespace metrics {
class SystemProfileProto;
}  // namespace metrics

namespace ondrel {

inline constexpr char kSavedSystemProfilePref[] =
    "user_experience_metrics.stability.saved_system_profile";
inline constexpr char kSavedSystemProfileHashPref[] =
    "user_experience_metrics.stability.saved_system_profile_hash";
inline constexpr char kStatsVersionPref[] =
    "user_experience_metrics.stability.stats_version";
inline constexpr char kStatsBuildTimePref[] =
    "user_experience_metrics.stability.stats_buildtime";

class SavedProfileStore {
 public:
  explicit SavedProfileStore(PrefService* local_state);

  static void RegisterPrefs(PrefRegistry* registry);

  // Saves |profile| (base64 and upper-case hexadecimal SHA-1) and returns
  // its serialisation; empty, with nothing saved, when it does not
  // serialise.
  std::string SaveProfile(const metrics::SystemProfileProto& profile);
  // False when nothing is saved, or the text does not decode, match its
  // hash exactly or parse.
  bool LoadProfile(metrics::SystemProfileProto* profile);
  void ClearProfile();

  int64_t GetBuildTime();
  std::string GetVersion();
  void SetBuildTimeAndVersion(int64_t build_time, const std::string& version);

 private:
  PrefService* const local_state_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_SAVED_PROFILE_STORE_H_
