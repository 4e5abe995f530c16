// Test helpers for the teststand ALSA devices (teststand.conf): a private
// directory for the mixer cards' state files, and reading and changing
// those files as another program on the device would.
//
//   alsa::ScopedTeststand stand;   // TESTSTAND_DIR = a new temp directory
//   stand.SetValues("teststand_amp", "Master Playback Volume", {-100, -100});
//
// Tests that use the devices run with ALSA_CONFIG_PATH pointing at
// teststand.conf (project_add_test's ENVIRONMENT, see CMakeLists.txt).

#ifndef TESTING_ALSA_TESTSTAND_STATE_H_
#define TESTING_ALSA_TESTSTAND_STATE_H_

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"

namespace alsa {

class ScopedTeststand {
 public:
  using Values = std::vector<long>;
  using State = std::map<std::string, Values>;

  ScopedTeststand();
  ~ScopedTeststand();

  const base::FilePath& dir() const { return dir_.GetPath(); }
  base::FilePath StatePath(const std::string& card) const;

  // The card's state file as it stands (its defaults when it was never
  // opened).
  State ReadState(const std::string& card) const;
  std::optional<Values> GetValues(const std::string& card,
                                  const std::string& element) const;

  // Replace the whole file (atomically, as the plugin does), so that
  // every open mixer of the card sees the change as element events.
  void WriteState(const std::string& card, const State& state) const;
  void SetValues(const std::string& card, const std::string& element,
                 const Values& values) const;
  // Takes the element off the card (an element-removal event).
  void RemoveElement(const std::string& card, const std::string& element) const;

 private:
  // Lets the card write its state file with its defaults.
  void OpenOnce(const std::string& card) const;

  base::ScopedTempDir dir_;
  std::unique_ptr<base::ScopedEnvironmentVariableOverride> env_;
};

}  // namespace alsa

#endif  // TESTING_ALSA_TESTSTAND_STATE_H_
