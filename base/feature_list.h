// Features: named switches of behaviour with a default state, turned on or
// off for the process by the feature list, which the start-up code fills
// from the "enable-features" and "disable-features" switches
// (comma-separated feature names).

#ifndef BASE_FEATURE_LIST_H_
#define BASE_FEATURE_LIST_H_

#include <memory>
#include <set>
#include <string>

namespace base {

enum FeatureState {
  FEATURE_DISABLED_BY_DEFAULT = 0,
  FEATURE_ENABLED_BY_DEFAULT = 1,
};

// Definitions are constants with static lifetime.
struct Feature {
  const char* const name;
  const FeatureState default_state;
};

class FeatureList {
 public:
  FeatureList();
  FeatureList(const FeatureList&) = delete;
  FeatureList& operator=(const FeatureList&) = delete;
  ~FeatureList();

  // Adds overrides from two comma-separated lists of names; white space
  // around names is ignored and empty names are skipped. A name in both
  // lists stays enabled (the first override of a name wins).
  void InitializeFromCommandLine(const std::string& enable_features,
                                 const std::string& disable_features);

  // The override of the process's list for |feature| when there is one,
  // else its default state. Without a list, the default state.
  static bool IsEnabled(const Feature& feature);

  // The process's list, or null before one was set.
  static FeatureList* GetInstance();
  // Makes |instance| the process's list; false (and nothing changes) when
  // there already is one.
  static bool SetInstance(std::unique_ptr<FeatureList> instance);
  // Removes the process's list so that tests can set another one.
  static void ClearInstanceForTesting();

 private:
  void AddOverrides(const std::string& names, bool enable);

  std::set<std::string> enabled_;
  std::set<std::string> disabled_;
};

}  // namespace base

#endif  // BASE_FEATURE_LIST_H_
